'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { reSampleBuffers, reSampleInt16Buffer } = require('../../../lib/index.js');
const { modelResample, toI16 } = require('./model.js');
const { signal, planesOf, f32Buffer, f32Values, i16Values, random } = require('./support.js');

const args = (sampleRateInput, sampleRateOutput, channels) => ({ sampleRateInput, sampleRateOutput, channels });
const resampleF32 = (samples, rateIn, rateOut, channels) =>
  reSampleBuffers({ argsAudioToReSample: args(rateIn, rateOut, channels), inputBuffer: f32Buffer(samples) });

// Kernels may order their single-precision sums differently: a few units in the last place of
// full scale (2^-23) apart.
function assertClose(actual, expected, context) {
  assert.equal(actual.length, expected.length, `${context}: length`);
  for (let i = 0; i < actual.length; i++) {
    const tolerance = 8 * 2 ** -23 * Math.max(1, Math.abs(expected[i]));
    if (!(Math.abs(actual[i] - expected[i]) <= tolerance)) {
      assert.fail(`${context}: sample ${i} is ${actual[i]}, expected ${expected[i]}`);
    }
  }
}

describe('reSampleBuffers', () => {
  test('an empty Buffer gives an empty Buffer', () => {
    const result = reSampleBuffers({ argsAudioToReSample: args(44100, 48000, 2), inputBuffer: Buffer.alloc(0) });
    assert.ok(Buffer.isBuffer(result));
    assert.equal(result.length, 0);
  });

  test('1 to 3 trailing bytes are ignored', () => {
    const samples = signal(300, 1);
    const exact = resampleF32(samples, 8000, 11025, 1);
    for (const extra of [1, 2, 3]) {
      const padded = Buffer.concat([f32Buffer(samples), Buffer.alloc(extra, 0x7f)]);
      const result = reSampleBuffers({ argsAudioToReSample: args(8000, 11025, 1), inputBuffer: padded });
      assert.deepEqual(result, exact);
    }
  });

  test('equal rates still resample: the input advanced by one frame, then a zero frame', () => {
    const input = Array.from({ length: 10 }, (_, i) => (i + 1) / 16);
    const result = f32Values(resampleF32(input, 44100, 44100, 1));
    assert.equal(result.length, 10);
    assertClose(result.slice(0, 9), input.slice(1), 'advanced');
    assert.ok(Math.abs(result[9]) < 0.1, 'the frame after the input is interpolated towards silence');
  });

  test('4 bytes per output sample, channels interleaved in plane order', () => {
    const left = Array(2000).fill(0.25);
    const right = Array(2000).fill(-0.5);
    const interleaved = left.flatMap((l, i) => [l, right[i]]);
    const result = f32Values(resampleF32(interleaved, 44100, 48000, 2));
    assert.equal(result.length, 2 * Math.floor((2000 * 48000) / 44100));
    // Away from the start (zero history) and the padded end, a constant stays that constant.
    for (let frame = 10; frame < result.length / 2 - 10; frame++) {
      assert.ok(Math.abs(result[2 * frame] - 0.25) < 1e-6);
      assert.ok(Math.abs(result[2 * frame + 1] + 0.5) < 1e-6);
    }
  });

  test('a tone comes out as the same tone at the new rate', () => {
    const rateIn = 44100;
    const rateOut = 48000;
    const hz = 1000;
    const input = Array.from({ length: rateIn }, (_, i) => Math.sin((2 * Math.PI * hz * i) / rateIn));
    const result = f32Values(resampleF32(input, rateIn, rateOut, 1));
    assert.equal(result.length, rateOut);
    const ratio = rateOut / rateIn;
    const delay = Math.floor(4 * ratio);
    let worst = 0;
    for (let j = 100; j < result.length - 100; j++) {
      const position = -4 + (delay + j + 1) / ratio;
      worst = Math.max(worst, Math.abs(result[j] - Math.sin((2 * Math.PI * hz * position) / rateIn)));
    }
    assert.ok(worst < 1e-4, `worst deviation ${worst}`);
  });

  test('the input Buffer is unchanged and the result is a new Buffer', () => {
    const input = f32Buffer(signal(5000, 2));
    const copy = Buffer.from(input);
    const result = reSampleBuffers({ argsAudioToReSample: args(48000, 44100, 2), inputBuffer: input });
    assert.deepEqual(input, copy);
    assert.notEqual(result, input);
    assert.notEqual(result.buffer, input.buffer);
  });

  test('driver failures are thrown with the engine texts', () => {
    const input = f32Buffer(signal(100, 1));
    const cases = [
      [args(44100, 0, 1), 'Invalid resample_ratio provided: 0. resample_ratio must be > 0'],
      [args(0, 48000, 1), 'Input and output sample rates must both be > 0. Provided input: 0, provided output: 48000'],
      [args(0, 0, 1), 'Input and output sample rates must both be > 0. Provided input: 0, provided output: 0'],
      [args(8, 8000, 1), 'Invalid resample_ratio provided: 1000. resample_ratio must be <= 512'],
      [args(1, 513, 1), 'Invalid resample_ratio provided: 513. resample_ratio must be <= 512'],
    ];
    for (const [settings, message] of cases) {
      assert.throws(() => reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: input }), { code: 'GenericFailure', message });
    }
    // 512 itself is allowed; its delay of 2048 frames swallows a short input entirely.
    assert.equal(resampleF32(signal(10, 1), 1, 512, 1).length, 0);
    // 100 frames: a first run of 8, then 46 runs of 2, 1024 frames each.
    assert.equal(resampleF32(signal(100, 1), 1, 512, 1).length, 4 * (1024 * 47 - 2048));
  });

  test('an input that ends inside a frame: uneven planes, and the run that finds one short fails', () => {
    // 2 channels, 1030 frames in plane 0 and 1029 in plane 1: the first run needs 1030 of each.
    const short = f32Buffer(signal(1030, 2)).subarray(0, (2 * 1030 - 1) * 4);
    assert.throws(() => reSampleBuffers({ argsAudioToReSample: args(44100, 44100, 2), inputBuffer: short }),
      { code: 'GenericFailure', message: 'Insufficient buffer size 1029 for input channel 1, expected 1030' });
    // Elsewhere the final chunk pads the shorter plane with silence.
    const padded = f32Buffer(signal(500, 2)).subarray(0, (2 * 500 - 1) * 4);
    const result = f32Values(reSampleBuffers({ argsAudioToReSample: args(44100, 44100, 2), inputBuffer: padded }));
    assert.equal(result.length, 2 * 500);
  });
});

describe('reSampleInt16Buffer', () => {
  const i16Buffer = (values) => Buffer.from(new Int16Array(values).buffer);
  const resampleI16 = (values, rateIn, rateOut, channels) =>
    reSampleInt16Buffer({ argsAudioToReSample: args(rateIn, rateOut, channels), inputInt16Buffer: i16Buffer(values) });

  test('an empty Buffer gives an empty Buffer', () => {
    assert.equal(resampleI16([], 16000, 8000, 1).length, 0);
  });

  test('an odd trailing byte is ignored', () => {
    const values = Array.from({ length: 301 }, (_, i) => (i * 97) % 20000 - 10000);
    const exact = resampleI16(values, 22050, 44100, 1);
    const odd = Buffer.concat([i16Buffer(values), Buffer.from([0x55])]);
    assert.deepEqual(reSampleInt16Buffer({ argsAudioToReSample: args(22050, 44100, 1), inputInt16Buffer: odd }), exact);
  });

  test('equals the F32 path on the decoded samples, truncated toward zero and saturated', () => {
    const next = random(7);
    // Near full scale, so that interpolation overshoots both ends of the range now and then.
    const values = Array.from({ length: 2 * 3000 }, () => (next() < 0.5 ? -1 : 1) * (next() < 0.5 ? 32767 : 32767 - Math.round(next() * 4000)));
    const decoded = values.map((v) => Math.fround(v / 32767));
    const floats = f32Values(resampleF32(decoded, 32000, 44100, 2));
    assert.ok(floats.some((s) => s * 32767 >= 32768) && floats.some((s) => s * 32767 <= -32769), 'overshoots both ends');
    assert.deepEqual(i16Values(resampleI16(values, 32000, 44100, 2)), floats.map(toI16));
  });

  test('a loud stereo input keeps its frame count and its right channel', () => {
    // A full-scale square wave on the left rings past +-1.0 after interpolation; the right
    // channel holds a constant 1000.
    const frames = 44100;
    const values = [];
    for (let i = 0; i < frames; i++) values.push(Math.floor(i / 50) % 2 ? 32767 : -32768, 1000);
    const samples = i16Values(resampleI16(values, 44100, 48000, 2));
    assert.equal(samples.length, 2 * 48000);
    const left = samples.filter((_, i) => i % 2 === 0);
    const right = samples.filter((_, i) => i % 2 === 1);
    assert.ok(left.includes(32767) && left.includes(-32768), 'the left channel saturates at both ends');
    // Away from both ends, which read the silence around the input, the right channel is the constant.
    assert.ok(right.slice(8, -8).every((v) => Math.abs(v - 1000) <= 1), 'the right channel stays 1000');
  });

  test('the input Buffer is unchanged and the result is a new Buffer', () => {
    const input = i16Buffer(Array.from({ length: 4000 }, (_, i) => (i * 13) % 3000));
    const copy = Buffer.from(input);
    const result = reSampleInt16Buffer({ argsAudioToReSample: args(16000, 48000, 1), inputInt16Buffer: input });
    assert.deepEqual(input, copy);
    assert.notEqual(result, input);
  });
});

describe('results against an independent model', () => {
  const rates = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000];
  const next = random(2024);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const cases = [
    // The lengths around the engine's chunk boundaries, where the result can come out short.
    [44100, 44100, 1, 1030], [44100, 44100, 1, 1024], [44100, 44100, 2, 2054], [44100, 44100, 1, 10],
    [16000, 48000, 1, 1], [44100, 48000, 2, 44100], [48000, 16000, 2, 48000], [48000, 8000, 1, 70000], [65535, 1024, 1, 5000],
    [1, 512, 1, 7], [44100, 48000, 3, 947], [44100, 48000, 1, 946], [44100, 48000, 1, 948],
  ];
  for (let i = 0; i < 40; i++) {
    const rateIn = next() < 0.2 ? 1 + Math.floor(next() * 65535) : pick(rates);
    let rateOut = next() < 0.2 ? 1 + Math.floor(next() * 65535) : pick(rates);
    // Keep within the engine's ratio limit, and off the extreme downsampling ratios whose
    // chunks need millions of input frames (slow to model, nothing new to show).
    if (rateOut / rateIn > 512) rateOut = Math.min(65535, rateIn * 512);
    if (rateOut / rateIn < 1 / 64) rateOut = Math.ceil(rateIn / 64);
    cases.push([rateIn, rateOut, 1 + Math.floor(next() * 4), Math.floor(next() * (next() < 0.5 ? 3000 : 20000))]);
  }

  for (const [rateIn, rateOut, channels, frames] of cases) {
    test(`${rateIn} -> ${rateOut} Hz, ${channels} channel(s), ${frames} frames`, () => {
      const input = signal(frames, channels, rateIn + rateOut + frames);
      const expected = modelResample(planesOf(Array.from(input), channels), rateIn, rateOut, channels);
      assert.equal(expected.error, undefined);
      const actual = f32Values(resampleF32(input, rateIn, rateOut, channels));
      assertClose(actual, expected.samples, `${rateIn}->${rateOut}`);
    });
  }
});
