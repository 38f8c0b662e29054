'use strict';

// Every export called on a fixed set of signals, in this one process (no child processes, no
// workers), so that the file also runs directly under an emulated node.
//
// OSTREL_SMOKE_RECORD=<file>: the results are written to <file>.
// OSTREL_SMOKE_REFERENCE=<file>: the results must match those recorded by another build: the
// same failures with the same texts, the same lengths, F32 samples within a few units in the
// last place (bit-identical is expected) and I16 samples within one step. The arm64 job records
// with the x86-64 build and compares under qemu. Bit-identical results need the fused
// multiply-add kernel on both sides, which x86-64 runs only on CPUs with AVX2 and FMA; against
// the plain kernel, F32 samples are compared within 16 units in the last place of the result's
// largest sample (each kernel stays within 8 units of its window's largest sample).

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const addon = require('../../../lib/index.js');

const MAX_F32_ULP = 4;
const MAX_F32_PEAK_ULP_PLAIN_KERNEL = 16;

// Whether this process runs the fused multiply-add kernel: the add-on's CPU check, made here
// on the CPU flags in /proc/cpuinfo.
const fusedKernel = process.arch === 'arm64' ||
  (process.arch === 'x64' && /^flags\s*:(?=.*\bavx2\b)(?=.*\bfma\b)/m.test(fs.readFileSync('/proc/cpuinfo', 'utf8')));

// A deterministic signal: two tones and a little noise from a fixed linear congruential
// generator, with a distinct phase per channel. `gain` above 1 drives the peaks beyond full
// scale, where I16 output leaves samples out.
function signal(frames, channels, gain) {
  const samples = new Float32Array(frames * channels);
  let seed = 12345;
  for (let f = 0; f < frames; f += 1) {
    for (let c = 0; c < channels; c += 1) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const noise = seed / 2 ** 32 - 0.5;
      const tone = 0.6 * Math.sin(0.031 * f + c) + 0.25 * Math.sin(0.4 * f + 2 * c);
      samples[f * channels + c] = gain * (tone + 0.1 * noise);
    }
  }
  return samples;
}

function f32Bytes(samples, extraBytes) {
  const bytes = Buffer.alloc(samples.length * 4 + extraBytes, 0x5a);
  for (let i = 0; i < samples.length; i += 1) bytes.writeFloatLE(samples[i], i * 4);
  return bytes;
}

function i16Bytes(samples, extraBytes) {
  const bytes = Buffer.alloc(samples.length * 2 + extraBytes, 0xa5);
  for (let i = 0; i < samples.length; i += 1) {
    bytes.writeInt16LE(Math.max(-32768, Math.min(32767, Math.trunc(samples[i] * 32767))), i * 2);
  }
  return bytes;
}

// The trailing bytes are not a whole frame: whole samples of a partial frame and a stray
// partial sample.
const cases = [
  // name, operation, input rate, output rate, channels, frames, extra bytes, gain, frames out
  ['F32 mono 44100 to 48000', 'buffers', 44100, 48000, 1, 44100, 0, 0.9, 48000],
  ['F32 stereo 48000 to 16000', 'buffers', 48000, 16000, 2, 48000, 0, 0.9, 16000],
  ['F32 mono equal rates, one whole run', 'buffers', 44100, 44100, 1, 1030, 0, 0.9, 1020],
  ['F32 mono 16000 to 48000, one frame', 'buffers', 16000, 48000, 1, 1, 0, 0.9, 3],
  ['F32 three channels 8000 to 44100, partial frame', 'buffers', 8000, 44100, 3, 5000, 4 + 2, 0.9, null],
  ['F32 mono 8 to 4000', 'buffers', 8, 4000, 1, 64, 0, 0.9, null],
  ['F32 mono 65535 to 1000', 'buffers', 65535, 1000, 1, 20000, 0, 0.9, null],
  ['F32 eight channels 11025 to 22050', 'buffers', 11025, 22050, 8, 3000, 0, 0.9, null],
  ['I16 stereo 22050 to 44100, loud', 'int16', 22050, 44100, 2, 22050, 0, 1.2, null],
  ['I16 mono 11025 to 48000, odd byte', 'int16', 11025, 48000, 1, 9000, 1, 0.9, null],
  ['I16 file stereo 44100 to 22050', 'fileI16', 44100, 22050, 2, 30000, 2 + 1, 0.9, null],
  ['F32 file mono 32000 to 44100', 'fileF32', 32000, 44100, 1, 32000, 3, 0.9, 44100],
  ['F32 output rate 0', 'buffers', 44100, 0, 1, 100, 0, 0.9, null],
];

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-smoke-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

// The result bytes, or the failure's code and message.
function run([name, operation, sampleRateInput, sampleRateOutput, channels, frames, extraBytes, gain]) {
  const argsAudioToReSample = { sampleRateInput, sampleRateOutput, channels };
  const samples = signal(frames, channels, gain);
  try {
    switch (operation) {
      case 'buffers':
        return { bytes: addon.reSampleBuffers({ argsAudioToReSample, inputBuffer: f32Bytes(samples, extraBytes) }) };
      case 'int16':
        return { bytes: addon.reSampleInt16Buffer({ argsAudioToReSample, inputInt16Buffer: i16Bytes(samples, extraBytes) }) };
      default: {
        const f32 = operation === 'fileF32';
        const input = path.join(tmp, `${name}.in`);
        const output = path.join(tmp, `${name}.out`);
        fs.writeFileSync(input, f32 ? f32Bytes(samples, extraBytes) : i16Bytes(samples, extraBytes));
        addon.reSampleAudioFile({ argsAudioToReSample, inputRawPath: input, outputPath: output,
          typeOfBinData: f32 ? addon.DataType.F32 : addon.DataType.I16 });
        return { bytes: fs.readFileSync(output) };
      }
    }
  } catch (error) {
    return { error: { code: error.code, message: error.message } };
  }
}

const isF32 = (operation) => operation === 'buffers' || operation === 'fileF32';

// Distance in units in the last place; the bit patterns are mapped to integers that are ordered
// like the floats they stand for.
function ulpDistance(a, b) {
  const ordered = (bits) => (bits & 0x80000000 ? -(bits & 0x7fffffff) : bits);
  return Math.abs(ordered(a) - ordered(b));
}

function compare(actual, expected, operation, sameKernel) {
  if (expected.error !== undefined || actual.error !== undefined) {
    assert.deepEqual(actual, expected);
    return 0;
  }
  assert.equal(actual.bytes.length, expected.bytes.length, 'result length');
  let differing = 0;
  if (isF32(operation)) {
    const a = new Uint32Array(actual.bytes.buffer, actual.bytes.byteOffset, actual.bytes.length / 4);
    const b = new Uint32Array(expected.bytes.buffer, expected.bytes.byteOffset, expected.bytes.length / 4);
    const x = new Float32Array(a.buffer, a.byteOffset, a.length);
    const y = new Float32Array(b.buffer, b.byteOffset, b.length);
    const peak = y.reduce((largest, v) => Math.max(largest, Math.abs(v)), 0);
    const tolerance = MAX_F32_PEAK_ULP_PLAIN_KERNEL * 2 ** (Math.floor(Math.log2(peak || 1)) - 23);
    for (let i = 0; i < a.length; i += 1) {
      if (a[i] === b[i]) continue;
      differing += 1;
      if (sameKernel) {
        const distance = ulpDistance(a[i], b[i]);
        assert.ok(distance <= MAX_F32_ULP, `sample ${i}: ${distance} ulp apart`);
      } else {
        const apart = Math.abs(x[i] - y[i]);
        assert.ok(apart <= tolerance, `sample ${i}: ${apart} apart, more than ${tolerance}`);
      }
    }
  } else {
    for (let i = 0; i < actual.bytes.length; i += 2) {
      const a = actual.bytes.readInt16LE(i);
      const b = expected.bytes.readInt16LE(i);
      if (a === b) continue;
      differing += 1;
      assert.ok(Math.abs(a - b) <= 1, `sample ${i / 2}: ${a} against ${b}`);
    }
  }
  return differing;
}

const results = new Map(cases.map((c) => [c[0], run(c)]));

const recorded = process.env.OSTREL_SMOKE_REFERENCE
  ? JSON.parse(fs.readFileSync(process.env.OSTREL_SMOKE_REFERENCE, 'utf8'))
  : null;
const reference = recorded
  ? new Map(Object.entries(recorded.results).map(([name, r]) => [name, r.error ? r : { bytes: Buffer.from(r.bytes, 'base64') }]))
  : null;
const sameKernel = recorded !== null && recorded.fusedKernel === fusedKernel;

if (process.env.OSTREL_SMOKE_RECORD) {
  const record = {};
  for (const [name, r] of results) record[name] = r.error ? r : { bytes: r.bytes.toString('base64') };
  fs.writeFileSync(process.env.OSTREL_SMOKE_RECORD, JSON.stringify({ fusedKernel, results: record }));
}

describe('smoke', () => {
  test('the four exports, then the streaming API', () => {
    assert.deepEqual(Object.keys(addon),
      ['DataType', 'reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer', 'Resampler', 'createResampleStream', 'resample']);
    assert.deepEqual({ ...addon.DataType }, { I16: 0, F32: 1 });
  });

  for (const [name, operation, , , channels, , , , framesOut] of cases) {
    test(name, (t) => {
      const result = results.get(name);
      if (name === 'F32 output rate 0') {
        assert.match(result.error?.message ?? '', /^Invalid resample_ratio provided: 0\. resample_ratio must be > 0$/);
      } else {
        assert.equal(result.error, undefined, result.error?.message);
        const width = isF32(operation) ? 4 : 2;
        assert.equal(result.bytes.length % width, 0);
        if (framesOut !== null) assert.equal(result.bytes.length, framesOut * channels * width);
      }
      if (reference) {
        const differing = compare(result, reference.get(name), operation, sameKernel);
        t.diagnostic(`${differing} samples differ from the reference`);
      }
    });
  }
});
