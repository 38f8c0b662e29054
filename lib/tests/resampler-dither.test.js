'use strict';

// 16-bit output: 'high' rounds to nearest, `dither: 'tpdf'` dithers, 'lagrange' keeps its
// truncation. A -70 dBFS tone shows what each does to a quiet signal (its level, its harmonics,
// the noise floor); the bytes are reproducible, independent of the chunks, restarted by reset(),
// and the same as the JavaScript encoder's; and the options' errors.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { DataType, Resampler, createResampleStream, reSampleInt16Buffer } = require('../index.js');
const { toFloat32, fromFloat32 } = require('../wav.js');
const { SampleEncoder } = require('../wav-samples.js');
const { TpdfDither } = require('../dither.js');

function whole(input, options) {
  const resampler = new Resampler(options);
  return Buffer.concat([resampler.process(input), resampler.flush()]);
}

const floatsOf = (bytes) => new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
const i16Of = (bytes) => new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
const dB = (ratio) => 20 * Math.log10(ratio);

// In-place radix-2 FFT.
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const half = size / 2;
    const step = (-2 * Math.PI) / size;
    for (let k = 0; k < half; k++) {
      const wr = Math.cos(step * k);
      const wi = Math.sin(step * k);
      for (let i = k; i < n; i += size) {
        const xr = re[i + half] * wr - im[i + half] * wi;
        const xi = re[i + half] * wi + im[i + half] * wr;
        re[i + half] = re[i] - xr;
        im[i + half] = im[i] - xi;
        re[i] += xr;
        im[i] += xi;
      }
    }
  }
}

// The amplitude of every bin of x (rectangular window: the tone sits exactly on a bin).
function amplitudes(x) {
  const re = Float64Array.from(x);
  const im = new Float64Array(x.length);
  fft(re, im);
  return Float64Array.from({ length: x.length / 2 }, (_, k) => (2 * Math.hypot(re[k], im[k])) / x.length);
}

describe('a -70 dBFS tone resampled by high to 16 bits', () => {
  // 44100 to 48000 Hz; the tone lies on bin K of the N output frames analysed, which skip the
  // converter's start. The 16-bit input is itself dithered, so that its own rounding adds noise
  // and no harmonics. The floats of a float stream over the same input are the reference: the
  // 16-bit output minus them is what the output's encoding did.
  const N = 1 << 16;
  const K = 1365;
  const SKIP = 4096;
  const frequency = (K * 48000) / N;
  const amplitude = 10 ** (-70 / 20);
  const frames = Math.ceil(((N + 2 * SKIP) * 44100) / 48000);
  const inputDither = new TpdfDither(99).fill(new Float64Array(frames));
  const input = Buffer.from(Int16Array.from({ length: frames },
    (_, n) => Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * frequency * n) / 44100) + inputDither[n])).buffer);
  const options = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1, quality: 'high' };
  const reference = floatsOf(whole(toFloat32(input, 'i16'), options));
  const analysed = (samples) => Float64Array.from(samples.subarray(SKIP, SKIP + N));
  const ref = analysed(reference);
  const refTone = amplitudes(ref)[K];

  function measure(bytes) {
    const out = analysed(Float64Array.from(i16Of(bytes), (v) => v / 32767));
    const spectrum = amplitudes(out);
    const error = out.map((v, i) => v - ref[i]);
    const errorSpectrum = amplitudes(error);
    const power = (from, to) => errorSpectrum.subarray(from, to).reduce((sum, a) => sum + a * a, 0);
    const bands = Array.from({ length: 8 }, (_, b) => power(1 + (b * N) / 16, ((b + 1) * N) / 16));
    const mean = bands.reduce((a, b) => a + b) / bands.length;
    const bins = Array.from(spectrum.subarray(100, 20000)).sort((a, b) => a - b);
    return {
      level: dB(spectrum[K] / refTone),
      harmonics: [2, 3, 5].map((h) => dB(spectrum[h * K] / spectrum[K])),
      // How far each harmonic's bin stands above the median bin of the floor.
      aboveFloor: [2, 3, 5].map((h) => dB(spectrum[h * K] / bins[bins.length >> 1])),
      errorRms: dB(Math.sqrt(error.reduce((sum, e) => sum + e * e, 0) / N)),
      bandSpread: bands.map((b) => 10 * Math.log10(b / mean)),
    };
  }

  // What the stream gave before it rounded: the same floats truncated toward zero.
  const truncated = measure(fromFloat32(reference, 'i16'));

  test('truncation, the rule high no longer uses, loses level and makes harmonics', () => {
    assert.ok(truncated.level < -0.3, `level ${truncated.level} dB`);
    assert.ok(truncated.harmonics[1] > -40, `3rd harmonic ${truncated.harmonics[1]} dB`);
  });

  test('rounding keeps the level within 0.05 dB, the 3rd harmonic 30 dB below truncation\'s', () => {
    const rounded = measure(whole(input, { ...options, type: DataType.I16 }));
    assert.ok(Math.abs(rounded.level) < 0.05, `level ${rounded.level} dB`);
    assert.ok(rounded.harmonics[1] < truncated.harmonics[1] - 30, `3rd harmonic ${rounded.harmonics[1]} dB`);
  });

  test('TPDF dither: the level kept, no harmonic above the floor, a flat floor of 0.5 LSB rms', () => {
    const dithered = measure(whole(input, { ...options, type: DataType.I16, dither: 'tpdf' }));
    assert.ok(Math.abs(dithered.level) < 0.05, `level ${dithered.level} dB`);
    for (const above of dithered.aboveFloor) assert.ok(above < 10, `a harmonic ${above} dB above the floor`);
    // Dither of variance 1/6 and rounding of 1/12 LSB^2: 0.5 LSB, -96.3 dBFS.
    assert.ok(Math.abs(dithered.errorRms - dB(0.5 / 32767)) < 0.2, `floor ${dithered.errorRms} dBFS`);
    for (const spread of dithered.bandSpread) assert.ok(Math.abs(spread) < 0.5, `a band ${spread} dB off the mean`);
  });
});

describe('16-bit rules: the stream\'s bytes are the encoder\'s over its floats', () => {
  // Stereo: a full-scale square on the left (its ringing saturates), a quiet ramp on the right.
  const frames = 30000;
  const samples = new Int16Array(2 * frames);
  for (let i = 0; i < frames; i++) {
    samples[2 * i] = (i >> 6) & 1 ? 32767 : -32768;
    samples[2 * i + 1] = (i % 40) - 20;
  }
  const input = Buffer.from(samples.buffer);
  const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 };
  const cases = [
    ['high rounds', 'high', 'none', 'nearest'],
    ['high with dither', 'high', 'tpdf', 'nearest'],
    ['lagrange truncates', 'lagrange', 'none', 'truncate'],
    ['lagrange with dither rounds', 'lagrange', 'tpdf', 'nearest'],
  ];
  for (const [name, quality, dither, rounding] of cases) {
    test(name, () => {
      const got = whole(input, { ...settings, quality, type: DataType.I16, dither });
      const floats = floatsOf(whole(toFloat32(input, 'i16'), { ...settings, quality }));
      assert.ok(got.equals(new SampleEncoder('i16', { rounding, dither }).encode(floats)));
      const values = i16Of(got);
      assert.ok(values.includes(32767) && values.includes(-32768), 'saturated at both ends');
    });
  }

  test("lagrange's bytes are the one-shot function's, as before", () => {
    const got = whole(input, { ...settings, quality: 'lagrange', type: DataType.I16 });
    const oneShot = reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: input });
    assert.ok(got.subarray(0, oneShot.length).equals(oneShot));
  });
});

describe('dither is reproducible', () => {
  const input = Buffer.from(Int16Array.from({ length: 40000 }, (_, i) => Math.round(3 * Math.sin(i / 9))).buffer);
  const options = { sampleRateInput: 48000, sampleRateOutput: 44100, channels: 2, type: DataType.I16, quality: 'high', dither: 'tpdf' };
  const once = whole(input, options);

  test('the same bytes twice, and others with another seed', () => {
    assert.ok(whole(input, options).equals(once));
    assert.ok(whole(input, { ...options, seed: 0 }).equals(once), 'seed 0 is the default');
    assert.ok(!whole(input, { ...options, seed: 1 }).equals(once));
    assert.ok(!whole(input, { ...options, dither: 'none' }).equals(once));
  });

  test('the same bytes whatever the chunks, through a stream too, and again after reset()', async () => {
    const resampler = new Resampler(options);
    const pieces = [];
    for (let at = 0, size = 1; at < input.length; at += size, size = (size * 5) % 4099 + 1) {
      pieces.push(resampler.process(input.subarray(at, at + size)));
    }
    pieces.push(resampler.flush());
    assert.ok(Buffer.concat(pieces).equals(once));
    resampler.reset();
    assert.ok(Buffer.concat([resampler.process(input), resampler.flush()]).equals(once));
    const stream = createResampleStream(options);
    const out = [];
    stream.on('data', (chunk) => out.push(chunk));
    const ended = new Promise((resolve) => stream.on('end', resolve));
    for (let at = 0; at < input.length; at += 1001) stream.write(input.subarray(at, at + 1001));
    stream.end();
    await ended;
    assert.ok(Buffer.concat(out).equals(once));
  });
});

describe('dither and seed options', () => {
  const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1, type: DataType.I16 };
  const refusals = [
    ['an unknown name', { dither: 'rpdf' }, TypeError, 'ERR_INVALID_ARG_VALUE', "The \"dither\" option must be 'none' or 'tpdf'; received 'rpdf'"],
    ['a name in capitals', { dither: 'TPDF' }, TypeError, 'ERR_INVALID_ARG_VALUE', "The \"dither\" option must be 'none' or 'tpdf'; received 'TPDF'"],
    ['true', { dither: true }, TypeError, 'ERR_INVALID_ARG_VALUE', "The \"dither\" option must be 'none' or 'tpdf'; received boolean true"],
    ['null', { dither: null }, TypeError, 'ERR_INVALID_ARG_VALUE', "The \"dither\" option must be 'none' or 'tpdf'; received null"],
    ['a number', { dither: 1 }, TypeError, 'ERR_INVALID_ARG_VALUE', "The \"dither\" option must be 'none' or 'tpdf'; received number 1"],
    ['a negative seed', { dither: 'tpdf', seed: -1 }, RangeError, 'ERR_OUT_OF_RANGE', 'The "seed" option must be an integer from 0 to 4294967295; received number -1'],
    ['a seed past 32 bits', { dither: 'tpdf', seed: 2 ** 32 }, RangeError, 'ERR_OUT_OF_RANGE', 'The "seed" option must be an integer from 0 to 4294967295; received number 4294967296'],
    ['a fractional seed', { seed: 1.5 }, RangeError, 'ERR_OUT_OF_RANGE', 'The "seed" option must be an integer from 0 to 4294967295; received number 1.5'],
    ['a seed in a string', { seed: '7' }, RangeError, 'ERR_OUT_OF_RANGE', "The \"seed\" option must be an integer from 0 to 4294967295; received '7'"],
    ['dither on float output', { dither: 'tpdf', type: DataType.F32 }, TypeError, 'ERR_INCOMPATIBLE_OPTION_PAIR',
      'The "dither" option \'tpdf\' needs "type" DataType.I16; F32 output is not dithered'],
    ['dither on float output by default', { dither: 'tpdf', type: undefined }, TypeError, 'ERR_INCOMPATIBLE_OPTION_PAIR',
      'The "dither" option \'tpdf\' needs "type" DataType.I16; F32 output is not dithered'],
  ];
  for (const [name, extra, Type, code, message] of refusals) {
    test(`refused: ${name}`, () => {
      assert.throws(() => new Resampler({ ...settings, ...extra }), (error) => {
        assert.ok(error instanceof Type);
        assert.deepEqual({ code: error.code, message: error.message }, { code, message });
        return true;
      });
      assert.throws(() => createResampleStream({ ...settings, ...extra }), { code, message });
    });
  }

  test("the quality is checked first, 'none' and a seed need no 16-bit output", () => {
    assert.throws(() => new Resampler({ ...settings, quality: 'best', dither: 'x' }), { code: 'ERR_INVALID_ARG_VALUE', message: /"quality"/ });
    const plain = new Resampler({ ...settings, type: DataType.F32, dither: 'none', seed: 12 });
    assert.equal(plain.frameBytes, 4);
    plain.close();
  });
});
