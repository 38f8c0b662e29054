'use strict';

// Reading and writing the WAV files that the command-line tool resamples: 16-bit PCM and 32-bit
// IEEE float, plain or WAVE_FORMAT_EXTENSIBLE. Reading walks the RIFF chunks of a file held in
// memory and gives the sample format and the data chunk as a view (no copy); writing gives the
// pieces of a new file (header, data, padding) so that the caller can write them without joining
// them first. Everything else a WAV can hold (8-bit, 24-bit, compressed formats, RIFX, RF64) is
// refused with an error that names it.

const FORMAT_PCM = 0x0001;
const FORMAT_IEEE_FLOAT = 0x0003;
const FORMAT_EXTENSIBLE = 0xfffe;

// An extensible subformat GUID is the format tag in its first two bytes followed by these 14 bytes.
const GUID_TAIL = Buffer.from([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71]);

const FORMAT_NAMES = new Map([
  [0x0002, 'Microsoft ADPCM'],
  [0x0006, 'A-law'],
  [0x0007, 'mu-law'],
  [0x0011, 'IMA ADPCM'],
  [0x0050, 'MPEG'],
  [0x0055, 'MPEG Layer 3'],
]);

const MAX_RATE = 65535;
const MAX_CHANNELS = 255;
const RIFF_LIMIT = 0xffffffff;

// `code` tells a file this tool cannot take (WAV_UNSUPPORTED) from a broken one (WAV_INVALID).
class WavError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'WavError';
    this.code = code;
  }
}

const invalid = (message) => new WavError('WAV_INVALID', message);
const unsupported = (message) => new WavError('WAV_UNSUPPORTED', message);

/** True when the bytes start like a RIFF-family file, which is then read as WAV and never as raw samples. */
function looksLikeWav(head) {
  if (head.length < 4) return false;
  const magic = head.toString('latin1', 0, 4);
  return magic === 'RIFF' || magic === 'RIFX' || magic === 'RF64';
}

function chunkName(bytes, offset) {
  const id = bytes.subarray(offset, offset + 4);
  return /^[\x20-\x7e]{4}$/.test(id.toString('latin1')) ? `'${id.toString('latin1')}'` : `0x${id.toString('hex')}`;
}

function formatName(tag, bits) {
  if (tag === FORMAT_PCM) return `${bits}-bit PCM`;
  if (tag === FORMAT_IEEE_FLOAT) return `${bits}-bit float`;
  return FORMAT_NAMES.get(tag) ?? `format tag 0x${tag.toString(16).padStart(4, '0')}`;
}

function readFmt(bytes, offset, size) {
  if (size < 16) throw invalid(`fmt chunk too short (${size} bytes, at least 16 needed)`);
  let tag = bytes.readUInt16LE(offset);
  const channels = bytes.readUInt16LE(offset + 2);
  const sampleRate = bytes.readUInt32LE(offset + 4);
  const blockAlign = bytes.readUInt16LE(offset + 12);
  const bits = bytes.readUInt16LE(offset + 14);
  let extensible = null;
  if (tag === FORMAT_EXTENSIBLE) {
    if (size < 40 || bytes.readUInt16LE(offset + 16) < 22) {
      throw invalid(`extensible fmt chunk too short (${size} bytes, 40 needed)`);
    }
    const guid = bytes.subarray(offset + 24, offset + 40);
    if (!guid.subarray(2).equals(GUID_TAIL)) {
      throw unsupported(`unsupported WAV format: extensible with subformat ${guid.toString('hex')}`);
    }
    tag = guid.readUInt16LE(0);
    extensible = { validBits: bytes.readUInt16LE(offset + 18), channelMask: bytes.readUInt32LE(offset + 20) };
  }

  let encoding = null;
  if (tag === FORMAT_PCM && bits === 16) encoding = 'i16';
  if (tag === FORMAT_IEEE_FLOAT && bits === 32) encoding = 'f32';
  if (encoding === null) {
    const name = formatName(tag, bits) + (extensible ? ' (extensible)' : '');
    throw unsupported(`unsupported WAV format: ${name}; only 16-bit PCM and 32-bit float can be resampled`);
  }
  if (extensible && extensible.validBits > bits) {
    throw invalid(`extensible fmt chunk gives ${extensible.validBits} valid bits in a ${bits}-bit sample`);
  }
  if (channels === 0) throw invalid('fmt chunk gives 0 channels');
  if (channels > MAX_CHANNELS) throw unsupported(`${channels} channels; at most ${MAX_CHANNELS} can be resampled`);
  if (blockAlign !== (channels * bits) / 8) {
    throw invalid(`fmt chunk gives a block align of ${blockAlign} bytes; ${channels} channels of ${bits} bits need ${(channels * bits) / 8}`);
  }
  if (sampleRate === 0) throw invalid('fmt chunk gives a sample rate of 0 Hz');
  if (sampleRate > MAX_RATE) {
    throw unsupported(`sample rate ${sampleRate} Hz is above ${MAX_RATE} Hz, the highest rate the resampler takes`);
  }
  return { encoding, sampleRate, channels, extensible };
}

/**
 * Reads a whole WAV file. Gives { format, data, declaredDataBytes, dataChunkBytes }: `format` is
 * { encoding ('i16' or 'f32'), sampleRate, channels, extensible (null, or { validBits, channelMask }) },
 * `data` a view of the data chunk cut to whole frames, `declaredDataBytes` the size the data chunk
 * claims and `dataChunkBytes` the part of it that the file holds.
 * A data chunk that claims more bytes than the file has is cut at the end of the file (a recording
 * that stopped early, or a writer that never went back to fill in the size). Unknown chunks are
 * skipped, the RIFF size field is not trusted, and bytes after the last whole chunk are ignored.
 */
function parseWav(bytes) {
  const magic = bytes.toString('latin1', 0, 4);
  if (magic === 'RIFX') throw unsupported('unsupported WAV format: big-endian RIFX');
  if (magic === 'RF64') throw unsupported('unsupported WAV format: RF64');
  if (magic !== 'RIFF') throw invalid('not a RIFF file');
  if (bytes.length < 12) throw invalid(`truncated WAV header (${bytes.length} bytes)`);
  if (bytes.toString('latin1', 8, 12) !== 'WAVE') {
    throw invalid(`RIFF file of form ${chunkName(bytes, 8)}, not a WAVE file`);
  }

  let format = null;
  let data = null;
  let offset = 12;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('latin1', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    const body = offset + 8;
    const available = bytes.length - body;
    if (id === 'data') {
      if (data === null) data = { offset: body, bytes: Math.min(size, available), declared: size };
    } else if (size > available) {
      // A chunk cut short after fmt and data are both known is trailing damage, not our business.
      if (format !== null && data !== null) break;
      throw invalid(`truncated WAV header: the ${chunkName(bytes, offset)} chunk runs past the end of the file`);
    } else if (id === 'fmt ' && format === null) {
      format = readFmt(bytes, body, size);
    }
    // Chunks are word-aligned: an odd size is followed by one padding byte.
    offset = body + size + (size & 1);
  }

  if (format === null || data === null) {
    if (offset < bytes.length) throw invalid('truncated WAV header');
    throw invalid(`WAV file has no ${format === null ? 'fmt' : 'data'} chunk`);
  }
  const frameBytes = format.channels * (format.encoding === 'i16' ? 2 : 4);
  const wholeFrames = data.bytes - (data.bytes % frameBytes);
  return {
    format,
    data: bytes.subarray(data.offset, data.offset + wholeFrames),
    declaredDataBytes: data.declared,
    dataChunkBytes: data.bytes,
  };
}

/**
 * The pieces of a WAV file holding `data` (raw little-endian samples) in `format`, in the order to
 * write them. 16-bit PCM gets a plain 16-byte fmt chunk; float gets WAVE_FORMAT_IEEE_FLOAT with
 * cbSize 0 and a fact chunk; a format with `extensible` set is written as WAVE_FORMAT_EXTENSIBLE
 * with its channel mask (and, for float, a fact chunk too).
 */
function encodeWav(format, data) {
  const sampleBytes = format.encoding === 'i16' ? 2 : 4;
  const float = format.encoding === 'f32';
  const tag = float ? FORMAT_IEEE_FLOAT : FORMAT_PCM;
  const fmtSize = format.extensible ? 40 : float ? 18 : 16;
  const factBytes = float ? 12 : 0;
  const padding = data.length & 1;
  const headerBytes = 12 + 8 + fmtSize + factBytes + 8;
  const riffSize = headerBytes - 8 + data.length + padding;
  if (riffSize > RIFF_LIMIT) {
    throw unsupported(`the output would hold ${data.length} bytes of samples, more than a WAV file can`);
  }

  const header = Buffer.alloc(headerBytes);
  let at = 0;
  const text = (value) => { at += header.write(value, at, 'latin1'); };
  const u16 = (value) => { at = header.writeUInt16LE(value, at); };
  const u32 = (value) => { at = header.writeUInt32LE(value, at); };

  text('RIFF'); u32(riffSize); text('WAVE');
  text('fmt '); u32(fmtSize);
  u16(format.extensible ? FORMAT_EXTENSIBLE : tag);
  u16(format.channels);
  u32(format.sampleRate);
  u32(format.sampleRate * format.channels * sampleBytes);
  u16(format.channels * sampleBytes);
  u16(sampleBytes * 8);
  if (format.extensible) {
    u16(22);
    // Resampled samples use every bit of their container, whatever the input's valid bits were.
    u16(sampleBytes * 8);
    u32(format.extensible.channelMask);
    u16(tag);
    at += GUID_TAIL.copy(header, at);
  } else if (float) {
    u16(0);
  }
  if (float) {
    text('fact'); u32(4); u32(Math.floor(data.length / (format.channels * sampleBytes)));
  }
  text('data'); u32(data.length);

  const pieces = [header, data];
  if (padding) pieces.push(Buffer.alloc(1));
  return pieces;
}

module.exports = { WavError, looksLikeWav, parseWav, encodeWav };
