'use strict';

// Speed of the WAV sample helpers and readers: toFloat32 and fromFloat32 for every encoding, with a
// new output per call (which pays for first-touching fresh pages) and with one output reused;
// aligned and unaligned bytes where the helpers take another path for them; SampleEncoder's
// rounding and dither for the integer encodings; and the whole-buffer and stream readers over a
// large file. Megasamples (or megabytes) per second, median of the runs.
//
// Usage: node lib/bench/wav-samples.bench.js [--samples N] [--runs N] [--only SUBSTRING] [--stream-gib N]

const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');

const { toFloat32, fromFloat32, readWav, writeWav, wavHeader, WavReader, WavFileWriter } = require('../wav.js');
const { SampleEncoder } = require('../wav-samples.js');

function argValue(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

const SAMPLES = Number(argValue('--samples', 4_000_000));
const RUNS = Number(argValue('--runs', 7));
const ONLY = argValue('--only', '');

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

async function measure(name, units, unitName, fn) {
  if (!name.includes(ONLY)) return;
  await fn();
  const times = [];
  for (let run = 0; run < RUNS; run++) {
    const start = process.hrtime.bigint();
    await fn();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const ms = median(times);
  console.log(`${name.padEnd(44)} ${(units / ms / 1000).toFixed(1).padStart(8)} ${unitName}/s  (${ms.toFixed(2)} ms)`);
}

function floats(count) {
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) out[i] = 0.6 * Math.sin(i * 0.01) + 0.3 * Math.sin(i * 0.37);
  return out;
}

// The same bytes one byte past an aligned start, as a WAV's data chunk may lie in a file.
function shifted(bytes) {
  const copy = Buffer.alloc(bytes.length + 1);
  bytes.copy(copy, 1);
  return copy.subarray(1);
}

async function main() {
  const signal = floats(SAMPLES);
  console.log(`${SAMPLES} samples, median of ${RUNS} runs`);
  await measure('memcpy of the float bytes (floor)', SAMPLES, 'Msamples', () => {
    new Uint8Array(SAMPLES * 4).set(new Uint8Array(signal.buffer));
  });
  for (const encoding of ['u8', 'i16', 'i24', 'i32', 'f32', 'f64']) {
    const bytes = fromFloat32(signal, encoding);
    const floatsOut = new Float32Array(SAMPLES);
    const bytesOut = Buffer.alloc(bytes.length);
    await measure(`toFloat32 ${encoding}, new output`, SAMPLES, 'Msamples', () => toFloat32(bytes, encoding));
    await measure(`toFloat32 ${encoding}, reused output`, SAMPLES, 'Msamples', () => toFloat32(bytes, encoding, floatsOut));
    await measure(`fromFloat32 ${encoding}, new output`, SAMPLES, 'Msamples', () => fromFloat32(signal, encoding));
    await measure(`fromFloat32 ${encoding}, reused output`, SAMPLES, 'Msamples', () => fromFloat32(signal, encoding, bytesOut));
    if (!encoding.startsWith('f')) {
      const rounding = new SampleEncoder(encoding, { rounding: 'nearest' });
      const dither = new SampleEncoder(encoding, { dither: 'tpdf' });
      await measure(`SampleEncoder ${encoding} nearest, reused output`, SAMPLES, 'Msamples', () => rounding.encode(signal, bytesOut));
      await measure(`SampleEncoder ${encoding} tpdf, reused output`, SAMPLES, 'Msamples', () => dither.encode(signal, bytesOut));
    }
    if (['i16', 'i32', 'f64'].includes(encoding)) {
      const unaligned = shifted(bytes);
      const unalignedOut = shifted(bytesOut);
      await measure(`toFloat32 ${encoding}, unaligned, reused output`, SAMPLES, 'Msamples', () => toFloat32(unaligned, encoding, floatsOut));
      await measure(`fromFloat32 ${encoding}, unaligned, reused output`, SAMPLES, 'Msamples', () => fromFloat32(signal, encoding, unalignedOut));
    }
  }

  const file = writeWav({ encoding: 'i16', sampleRate: 48000, channels: 2 }, fromFloat32(signal, 'i16'));
  const megabytes = file.length / 1e6;
  await measure('readWav, whole file', file.length, 'MB', () => readWav(file));
  const pieces = Array.from({ length: Math.ceil(file.length / 65536) }, (_, i) => file.subarray(65536 * i, 65536 * (i + 1)));
  await measure('WavReader, 64 KiB pieces', file.length, 'MB', () => pipeline(Readable.from(pieces), new WavReader(),
    new Writable({ write: (chunk, encoding, callback) => callback() })));
  console.log(`(file of ${megabytes.toFixed(1)} MB)`);

  // A long stream through the reader and the file writer: the peak resident memory stays that of
  // the process, whatever the length. The source gives one 64 KiB piece again and again.
  if ('stream'.includes(ONLY)) {
    const format = { encoding: 'f32', sampleRate: 48000, channels: 2 };
    const gigabytes = Number(argValue('--stream-gib', 1));
    const piece = Buffer.alloc(65536);
    const count = Math.ceil((gigabytes * 2 ** 30) / piece.length);
    const header = wavHeader(format);
    const source = Readable.from((function* pieces() {
      yield header;
      for (let i = 0; i < count; i++) yield piece;
    })());
    const rssBefore = process.memoryUsage().rss;
    const start = process.hrtime.bigint();
    await pipeline(source, new WavReader(), new WavFileWriter('/dev/null', format));
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    const peak = process.resourceUsage().maxRSS * 1024;
    console.log(`stream of ${gigabytes} GiB, WavReader to WavFileWriter: ${((count * piece.length) / ms / 1e3).toFixed(0)} MB/s, ` +
      `peak RSS ${(peak / 2 ** 20).toFixed(0)} MiB (${(rssBefore / 2 ** 20).toFixed(0)} MiB before)`);
  }
}

main();
