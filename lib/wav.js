'use strict';

// WAV files for the resampler and for apps: 8-bit unsigned, 16-, 24- and 32-bit signed PCM, 32- and
// 64-bit float, in a plain or WAVE_FORMAT_EXTENSIBLE fmt chunk (channel mask and valid bits kept),
// RIFF or RF64 (BW64 read as RF64), 1 to 768000 Hz, 1 to 255 channels. Compressed formats and
// big-endian RIFX are refused with an error that names them.
//
// readWav and writeWav work on whole files in memory, the samples a view of the file's bytes (no
// copy); lib/wav-streams.js has the stream reader and writers for inputs of any length; toFloat32
// and fromFloat32 convert samples for the resampler. Errors are WavErrors with a `code`:
// WAV_INVALID (a broken file), WAV_UNSUPPORTED (a file of a format not read here) and
// WAV_INVALID_ARGUMENT (a call that passed something no WAV can be made of).

const fs = require('node:fs');
const format = require('./wav-format.js');
const { WavParser } = require('./wav-parser.js');
const { toFloat32, fromFloat32, SampleEncoder } = require('./wav-samples.js');
const { WavReader, WavEncoder, WavFileWriter } = require('./wav-streams.js');
const { QUALITIES, qualityCode } = require('./quality.js');
const { checkDither, checkSeed } = require('./dither.js');

const { WavError, badArgument, checkFormat, frameBytesOf, wavHeader, describeFormat, checkChunks, retimeChunks, droppedChunksWarning } = format;

/** True when the bytes start like a RIFF-family file, which is then read as WAV and never as raw samples. */
function looksLikeWav(head) {
  if (head.length < 4) return false;
  const magic = Buffer.from(head.buffer, head.byteOffset, 4).toString('latin1');
  return magic === 'RIFF' || magic === 'RIFX' || magic === 'RF64' || magic === 'BW64';
}

function bytesOf(data, name) {
  if (Buffer.isBuffer(data)) return data;
  if (ArrayBuffer.isView(data)) return Buffer.from(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer) return Buffer.from(data);
  throw badArgument(`${name} must be a Buffer, a typed array or an ArrayBuffer`);
}

/**
 * Reads a whole WAV file held in memory. Gives
 * { format, container, data, frames, frameBytes, declaredDataBytes, dataChunkBytes, dataOffset, warnings }:
 * `format` is { encoding, sampleRate, channels, extensible } (extensible null, or
 * { validBits, channelMask }), `container` 'RIFF' or 'RF64', `data` a view of the samples cut to
 * whole frames, `declaredDataBytes` the size the data chunk claims (null for "to the end"),
 * `dataChunkBytes` the part of it the input holds,
 * `dataOffset` where the samples start, and `warnings` the { code, message } records of a data
 * chunk cut short (WAV_TRUNCATED), ending in a partial frame (WAV_PARTIAL_FRAME) or followed by
 * samples past its size, which are read to the end (WAV_DATA_SIZE_TOO_SMALL), and of a LIST or
 * bext chunk left out (WAV_CHUNK_LEFT_OUT). `chunks` are the LIST/INFO and bext chunks, before and
 * after the data, as { id, bytes, afterData } (bytes a view of the input), `otherChunks` the ids of the chunks that
 * are neither those nor the layout's own. Throws a WavError for anything else that is wrong.
 */
function readWav(bytes) {
  const input = bytesOf(bytes, 'bytes');
  const parser = new WavParser();
  const pieces = parser.push(input);
  const { header, warnings, dataChunkBytes, chunks, otherChunks } = parser.end();
  // The samples lie in one run from dataOffset, even where some came out as copies.
  const length = pieces.reduce((sum, piece) => sum + piece.length, 0);
  const data = input.subarray(header.dataOffset, header.dataOffset + length);
  return {
    format: header.format,
    container: header.container,
    data,
    frames: data.length / header.frameBytes,
    frameBytes: header.frameBytes,
    declaredDataBytes: header.declaredDataBytes,
    dataChunkBytes,
    dataOffset: header.dataOffset,
    warnings,
    chunks,
    otherChunks,
  };
}

function checkedData(checked, data) {
  const bytes = bytesOf(data, 'data');
  const frameBytes = frameBytesOf(checked);
  if (bytes.length % frameBytes !== 0) {
    throw badArgument(`data holds ${bytes.length} bytes, not a whole number of ${frameBytes}-byte frames`);
  }
  return bytes;
}

/**
 * The pieces of a WAV file holding `data` (little-endian samples of `format`, whole frames), in
 * the order to write them: the header (with `options.chunks`, { id, bytes } records, copied
 * before the data), the data itself (not copied) and, after an odd length, a padding byte. RF64
 * when the file would pass 4 GiB, RIFF otherwise.
 */
function encodeWav(wavFormat, data, { chunks } = {}) {
  const checked = checkFormat(wavFormat);
  const bytes = checkedData(checked, data);
  const pieces = [wavHeader(checked, bytes.length, { chunks: checkChunks(chunks) }), bytes];
  if (bytes.length % 2 === 1) pieces.push(Buffer.alloc(1));
  return pieces;
}

/** A WAV file holding `data` in `format`, as one new Buffer (see encodeWav). */
function writeWav(wavFormat, data, options) {
  return Buffer.concat(encodeWav(wavFormat, data, options));
}

/** Reads a WAV file whole; resolves to what readWav gives. Files beyond 2 GiB need WavReader. */
async function readWavFile(path) {
  return readWav(await fs.promises.readFile(path));
}

/** Reads a WAV file whole (see readWavFile). */
function readWavFileSync(path) {
  return readWav(fs.readFileSync(path));
}

// A file left half written would carry a header that promises more than it holds; only a regular
// file of our own making is removed, never a device such as /dev/full.
async function removeRegularFile(handle, path) {
  try {
    if ((await handle.stat()).isFile()) await fs.promises.rm(path, { force: true });
  } catch {
    // The write error is the one to report.
  }
}

/** Writes a WAV file holding `data` in `format` (see encodeWav), created or truncated. */
async function writeWavFile(path, wavFormat, data, options) {
  const pieces = encodeWav(wavFormat, data, options);
  const handle = await fs.promises.open(path, 'w');
  try {
    for (const piece of pieces) {
      for (let done = 0; done < piece.length;) done += (await handle.write(piece, done)).bytesWritten;
    }
  } catch (error) {
    await removeRegularFile(handle, path);
    throw error;
  } finally {
    await handle.close();
  }
}

/** Writes a WAV file holding `data` in `format` (see writeWavFile). */
function writeWavFileSync(path, wavFormat, data, options) {
  const pieces = encodeWav(wavFormat, data, options);
  const fd = fs.openSync(path, 'w');
  try {
    for (const piece of pieces) {
      for (let done = 0; done < piece.length;) done += fs.writeSync(fd, piece, done);
    }
  } catch (error) {
    try {
      if (fs.fstatSync(fd).isFile()) fs.rmSync(path, { force: true });
    } catch {
      // The write error is the one to report.
    }
    throw error;
  } finally {
    fs.closeSync(fd);
  }
}

// The package's streaming resampler over a whole signal: the samples in, the flushed stream out,
// trunc(frames * sampleRate / rate) frames. Loaded on first use, so that reading and writing
// WAV files needs no native module.
function resampleWhole(bytes, settings, type, quality, dither, seed) {
  const { Resampler } = require('./resampler.js');
  const resampler = new Resampler({ ...settings, type, quality, dither, seed });
  const head = resampler.process(bytes);
  return Buffer.concat([head, resampler.flush()]);
}

/**
 * Resamples a whole WAV file into a new one of the same format at `sampleRate` (or of
 * `options.encoding`), and gives { wav (a Buffer), warnings (the reader's) }. The package's
 * Resampler does the work, 16-bit samples in its 16-bit form (the bytes reSampleInt16Buffer and a
 * 16-bit stream give), others as floats through toFloat32 and fromFloat32; or, when given,
 * `options.resample(samples, { sampleRateInput, sampleRateOutput, channels })`, which takes and
 * gives interleaved floats (a Float32Array, or a Buffer of them). `options.quality` is the
 * Resampler's ('high' by default, or 'lagrange'); a given one is passed on to `resample` in its
 * settings. An extensible input stays extensible with its channel mask, its valid bits set to
 * the full sample width that resampled samples use.
 *
 * Integer output of 'lagrange' truncates as fromFloat32 does (16-bit: the one-shot functions'
 * bytes); of 'high' it rounds to nearest, ties to even. `options.dither` 'tpdf' ('none' by
 * default) adds TPDF dither of one least significant bit to integer output before rounding to
 * nearest, from a sequence seeded by `options.seed` (0 by default): the same input gives the same
 * file. Float output is never dithered.
 *
 * The input's LIST/INFO and bext chunks are copied, in their order, all before the data (where a
 * reader that stops at the samples still sees them), a bext TimeReference scaled to the new rate;
 * the other chunks are left out, with a WAV_CHUNK_DROPPED warning that names them.
 */
function resampleWav(bytes, sampleRate, { resample, encoding: outputEncoding, quality, dither, seed } = {}) {
  if (resample !== undefined && typeof resample !== 'function') throw badArgument('options.resample must be a function');
  const high = QUALITIES[qualityCode(quality)] === 'high';
  checkDither(dither);
  checkSeed(seed);
  const input = readWav(bytes);
  const { encoding, sampleRate: sampleRateInput, channels, extensible } = input.format;
  const outEncoding = outputEncoding ?? encoding;
  const outputFormat = checkFormat({
    ...input.format,
    encoding: outEncoding,
    sampleRate,
    extensible: extensible && { ...extensible, validBits: format.ENCODINGS[outEncoding].bytes * 8 },
  });
  const settings = { sampleRateInput, sampleRateOutput: sampleRate, channels };
  const encoder = () => new SampleEncoder(outEncoding, { rounding: high ? 'nearest' : 'truncate', dither, seed });
  let samples;
  if (resample) {
    const given = quality === undefined ? settings : { ...settings, quality };
    samples = encoder().encode(resample(toFloat32(input.data, encoding), given));
  } else if (encoding === 'i16' && outEncoding === 'i16') {
    samples = resampleWhole(input.data, settings, 0, quality, dither, seed);
  } else {
    const floats = encoding === 'f32' ? input.data : toFloat32(input.data, encoding);
    const resampled = resampleWhole(floats, settings, 1, quality);
    samples = outEncoding === 'f32' ? resampled : encoder().encode(resampled);
  }
  const chunks = retimeChunks(input.chunks, sampleRateInput, sampleRate);
  const warnings = input.otherChunks.length > 0 ? [...input.warnings, droppedChunksWarning(input.otherChunks)] : input.warnings;
  return { wav: writeWav(outputFormat, samples, { chunks }), warnings };
}

module.exports = {
  WavError,
  readWav,
  readWavFile,
  readWavFileSync,
  writeWav,
  encodeWav,
  writeWavFile,
  writeWavFileSync,
  wavHeader: (wavFormat, dataBytes, options) => wavHeader(checkFormat(wavFormat), dataBytes ?? null, { chunks: checkChunks(options?.chunks) }),
  describeFormat: (wavFormat) => describeFormat(checkFormat(wavFormat)),
  looksLikeWav,
  toFloat32,
  fromFloat32,
  resampleWav,
  WavParser,
  WavReader,
  WavEncoder,
  WavFileWriter,
  MAX_SAMPLE_RATE: format.MAX_SAMPLE_RATE,
  MAX_CHANNELS: format.MAX_CHANNELS,
};
