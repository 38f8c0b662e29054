'use strict';

// quality: 'high' through the public API: random chunkings against one piece (a seeded table),
// the length and the time position of every frame against the Lagrange stream's, the quality
// figures at a few rate pairs, and the option's errors.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { DataType, Resampler, createResampleStream } = require('../index.js');
const { measurePair } = require('../../scripts/quality/measure.js');
const { resamplerBackend } = require('../../scripts/quality/backends.js');
const { random, signal, streamed, caseName, caseInput } = require('./stream-support.js');

function whole(input, options) {
  const resampler = new Resampler(options);
  return Buffer.concat([resampler.process(input), resampler.flush()]);
}

const floats = (bytes) => new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);

describe("quality 'high': random chunkings give the stream of one piece, bit for bit", () => {
  const next = random(20261225);
  const rates = [1, 7, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000, 768000];
  const pick = (list) => list[Math.floor(next() * list.length)];
  const cases = [];
  for (let i = 0; i < 90; i++) {
    const sampleRateInput = next() < 0.15 ? 1 + Math.floor(next() * 768000) : pick(rates);
    let sampleRateOutput = next() < 0.15 ? 1 + Math.floor(next() * 768000) : pick(rates);
    // The converter refuses to downsample by more than 256; upsampling by more than 1000 needs
    // rooms of hundreds of MB (the lookahead's 88 input frames are 88 x ratio output frames),
    // and the explicit cases below go there.
    if (sampleRateInput > 256 * sampleRateOutput) sampleRateOutput = Math.ceil(sampleRateInput / 256);
    if (sampleRateOutput > 1000 * sampleRateInput) sampleRateOutput = 1000 * sampleRateInput;
    const ratio = sampleRateOutput / sampleRateInput;
    const channels = next() < 0.1 ? 1 + Math.floor(next() * 12) : 1 + Math.floor(next() * 4);
    const type = next() < 0.5 ? DataType.F32 : DataType.I16;
    // Pieces of one byte for short inputs; longer ones in larger pieces. Outputs stay below a
    // few hundred thousand frames whatever the ratio.
    const largest = next() < 0.2 ? 1 : next() < 0.1 ? 1 << 20 : next() < 0.5 ? 64 : 9000;
    const most = Math.max(1, Math.min(largest === 1 ? 400 : 40000, Math.floor(200000 / ratio)));
    const frames = Math.floor(next() ** 2 * most);
    const extraBytes = next() < 0.7 ? 0 : Math.floor(next() * channels * (type === DataType.I16 ? 2 : 4));
    cases.push({ sampleRateInput, sampleRateOutput, channels, type, frames, extraBytes, largest, seed: i + 1 });
  }
  // The cubic table (44100 -> 44101), the steepest downsampling, the exact table's short and long
  // cycles, inputs shorter than the lookahead, and none at all.
  for (const [sampleRateInput, sampleRateOutput, channels, frames, largest] of [[44100, 44101, 2, 9000, 777], [768000, 3000, 2, 60000, 777],
    [48000, 16000, 2, 3, 777], [8000, 48000, 2, 5, 777], [44100, 48000, 2, 0, 777], [44100, 48000, 2, 100000, 777], [8, 768000, 1, 3, 1]]) {
    for (const type of [DataType.F32, DataType.I16]) {
      cases.push({ sampleRateInput, sampleRateOutput, channels, type, frames, extraBytes: 1, largest, seed: frames + type });
    }
  }

  for (const c of cases) {
    test(caseName(c), () => {
      const local = random(c.seed);
      const { input, outputBytes } = caseInput(c, local);
      const options = { sampleRateInput: c.sampleRateInput, sampleRateOutput: c.sampleRateOutput, channels: c.channels, type: c.type, quality: 'high' };
      // streamed() sizes its room once, from maxOutputBytes: a bound that failed a call would throw.
      const output = streamed(input, options, local, c.largest);
      assert.equal(output.length, outputBytes);
      assert.ok(output.equals(whole(input, options)), 'the same bytes as one piece');
      if (c.sampleRateOutput <= 512 * c.sampleRateInput) {
        assert.equal(output.length, whole(input, { ...options, quality: 'lagrange' }).length, "the Lagrange stream's length");
      }
    });
  }
});

describe("quality 'high': frame k lies at input time k * rateIn / rateOut", () => {
  // A tone at a twentieth of the lower rate, which both converters pass nearly exactly: each
  // output frame against the tone at its position, at the gain that fits best. 'high' puts
  // frame k at k * rateIn / rateOut (frame 0 on input frame 0, as other converters do); the
  // Lagrange stream at -4 + (d + k + 1) * rateIn / rateOut, d = trunc(4 * ratio).
  // A fiftieth of an output frame off shows as -44 dB; the frames near the ends (the
  // converters' windows reach past the input) are left out.
  const cases = [
    // [rateIn, rateOut, worst 'high' dB, worst 'lagrange' dB]
    [44100, 48000, -131, -130], [48000, 44100, -130, -131], [48000, 16000, -135, -140], [8000, 48000, -132, -132],
    [44100, 44101, -130, -128], [768000, 3000, -131, -139], [1000, 768000, -129, null],
  ];
  for (const [rateIn, rateOut, highDb, lagrangeDb] of cases) {
    test(`${rateIn} -> ${rateOut} Hz`, () => {
      const frames = Math.max(4000, Math.ceil((4000 * rateIn) / rateOut));
      const w = (2 * Math.PI * 0.05 * Math.min(rateIn, rateOut)) / rateIn;
      const tone = (p) => 0.5 * Math.sin(w * p + 0.3);
      const input = Buffer.from(Float32Array.from({ length: frames }, (_, n) => tone(n)).buffer);
      const d = Math.trunc(4 * (rateOut / rateIn));
      const edge = Math.ceil(100 * Math.max(1, rateOut / rateIn)) + 100;
      for (const [quality, limitDb] of [['high', highDb], ['lagrange', lagrangeDb]]) {
        if (limitDb === null) continue;
        const out = floats(whole(input, { sampleRateInput: rateIn, sampleRateOutput: rateOut, channels: 1, quality }));
        assert.equal(out.length, Math.trunc((frames * rateOut) / rateIn));
        // Against the tone at the gain fitted to it ('high' passes it within its passband's
        // ripple): a frame off its position leaves an error the gain cannot take up.
        const ideal = quality === 'high' ? (k) => tone((k * rateIn) / rateOut) : (k) => tone(-4 + ((d + k + 1) * rateIn) / rateOut);
        let dot = 0, energy = 0;
        for (let k = edge; k < out.length - edge; k++) {
          dot += out[k] * ideal(k);
          energy += ideal(k) * ideal(k);
        }
        const gain = dot / energy;
        let worst = 0;
        for (let k = edge; k < out.length - edge; k++) worst = Math.max(worst, Math.abs(out[k] - gain * ideal(k)));
        const worstDb = 20 * Math.log10(worst / 0.5);
        assert.ok(worstDb < limitDb, `${quality}: ${worstDb.toFixed(1)} dB`);
      }
    });
  }
});

describe("quality 'high': the figures through the public API", () => {
  // The quality tool's backend: a Resampler fed pieces of odd sizes, then flushed.
  const api = resamplerBackend('high');
  // scripts/quality/measure.js: ripple up to 0.91 of the lower Nyquist frequency, the residual of
  // passband tones, tones in the stopband, noise outside its band, noise in the stopband; the
  // limits a few dB inside what it measures (docs/quality.md), far inside the targets
  // (0.0001 dB, -120 dB).
  const cases = [
    [44100, 48000, 1, { residualDb: -131, outOfBandWorstDb: -131 }],
    [48000, 44100, 2, { residualDb: -136, stopbandDb: -129, outOfBandWorstDb: -133, stopbandNoiseDb: -131 }],
    // Through a 2:1 stage, then 24000 -> 16000, whose two phases' rows leave a faint image.
    [48000, 16000, 1, { residualDb: -138, stopbandDb: -127, outOfBandWorstDb: -136, stopbandNoiseDb: -139 }],
  ];
  for (const [rateIn, rateOut, channels, limits] of cases) {
    test(`${rateIn} -> ${rateOut} Hz, ${channels} channel(s)`, () => {
      const m = measurePair(api, { rateIn, rateOut }, channels);
      assert.ok(m.rippleDb < 0.0001, `ripple ${m.rippleDb} dB`);
      for (const [key, limit] of Object.entries(limits)) assert.ok(m[key] < limit, `${key} ${m[key].toFixed(1)} dB`);
    });
  }
});

describe("quality 'high': options", () => {
  const options = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 };

  test('any quality but lagrange and high is a TypeError, before the other options are read', () => {
    const cases = [['best', "'best'"], ['High', "'High'"], ['', "''"], [1, 'number 1'], [null, 'null'], [{}, 'an object'], [true, 'boolean true']];
    for (const [quality, shown] of cases) {
      const error = { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: `The "quality" option must be 'lagrange' or 'high'; received ${shown}` };
      assert.throws(() => new Resampler({ ...options, quality }), error);
      assert.throws(() => new Resampler({ quality }), error, 'before the missing rates');
      assert.throws(() => createResampleStream({ ...options, quality }), error);
    }
    assert.equal(new Resampler({ ...options, quality: undefined }).frameBytes, 8);
  });

  test('the rates the converter refuses, and the extremes it takes', () => {
    const refused = [
      [{ sampleRateInput: 48000, sampleRateOutput: 100 }, 'Input sample rate 48000 is more than 256 times the output sample rate 100'],
      [{ sampleRateInput: 768000, sampleRateOutput: 2999 }, 'Input sample rate 768000 is more than 256 times the output sample rate 2999'],
      [{ sampleRateInput: 0, sampleRateOutput: 48000 }, 'Input and output sample rates must both be whole numbers from 1 to 768000. Provided input: 0, provided output: 48000'],
      [{ sampleRateInput: 44100, sampleRateOutput: 0 }, 'Input and output sample rates must both be whole numbers from 1 to 768000. Provided input: 44100, provided output: 0'],
      [{ sampleRateInput: 768001, sampleRateOutput: 48000 }, 'Failed to convert u32 to a sample rate of at most 768000 Hz'],
    ];
    for (const [rates, message] of refused) {
      assert.throws(() => new Resampler({ ...options, ...rates, quality: 'high' }), { code: 'GenericFailure', message });
    }
    assert.throws(() => new Resampler({ ...options, channels: 0, quality: 'high' }), { code: 'InvalidArg', message: 'Invalid channels provided: 0. channels must be > 0' });
    // Upsampling has no limit, unlike the Lagrange engine's 512.
    for (const [sampleRateInput, sampleRateOutput] of [[768000, 3000], [1, 768000], [1, 1], [768000, 768000]]) {
      const resampler = new Resampler({ sampleRateInput, sampleRateOutput, channels: 1, type: DataType.I16, quality: 'high' });
      assert.equal(resampler.frameBytes, 2);
    }
  });

  test('the stream takes the quality and gives what the Resampler gives', async () => {
    const input = signal(20000, 2, DataType.I16, random(9));
    const settings = { sampleRateInput: 48000, sampleRateOutput: 44100, channels: 2, type: DataType.I16 };
    const stream = createResampleStream({ ...settings, quality: 'high' });
    const out = [];
    const done = (async () => { for await (const chunk of stream) out.push(chunk); })();
    for (let at = 0; at < input.length; at += 1001) stream.write(input.subarray(at, at + 1001));
    stream.end();
    await done;
    const high = whole(input, { ...settings, quality: 'high' });
    assert.ok(Buffer.concat(out).equals(high));
    assert.ok(!high.equals(whole(input, { ...settings, quality: 'lagrange' })), 'not the Lagrange stream');
  });

  test("the default is 'high' for the Resampler and the stream alike", async () => {
    const input = signal(5000, 2, DataType.I16, random(11));
    const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2, type: DataType.I16 };
    const high = whole(input, { ...settings, quality: 'high' });
    assert.ok(whole(input, settings).equals(high));
    assert.ok(!high.equals(whole(input, { ...settings, quality: 'lagrange' })), 'not the Lagrange stream');
    const stream = createResampleStream(settings);
    const out = [];
    const done = (async () => { for await (const chunk of stream) out.push(chunk); })();
    stream.end(input);
    await done;
    assert.ok(Buffer.concat(out).equals(high));
  });
});
