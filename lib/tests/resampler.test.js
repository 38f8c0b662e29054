'use strict';

// The streaming Resampler: the equivalence with the one-shot functions under random chunkings
// (a seeded table of a few hundred cases), its errors, and the stream over it.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { pipeline } = require('node:stream/promises');
const { Readable, Writable } = require('node:stream');

const { DataType, Resampler, createResampleStream, reSampleBuffers, reSampleInt16Buffer } = require('../index.js');
const { random, signal, streamed, caseName, caseInput } = require('./stream-support.js');

const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));

// The one-shot functions take rates up to 65535 Hz; rates above are the same ratio in smaller
// numbers, which give the same engine and the same length, bit for bit.
function oneShot(input, settings, type) {
  const common = gcd(settings.sampleRateInput, settings.sampleRateOutput);
  const scale = Math.max(settings.sampleRateInput, settings.sampleRateOutput) > 65535 ? common : 1;
  const argsAudioToReSample = { sampleRateInput: settings.sampleRateInput / scale, sampleRateOutput: settings.sampleRateOutput / scale, channels: settings.channels };
  return type === DataType.I16
    ? reSampleInt16Buffer({ argsAudioToReSample, inputInt16Buffer: input })
    : reSampleBuffers({ argsAudioToReSample, inputBuffer: input });
}

describe('a flushed stream against the one-shot functions', () => {
  const next = random(20261224);
  const rates = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 65535];
  const pick = (list) => list[Math.floor(next() * list.length)];
  const cases = [];
  for (let i = 0; i < 300; i++) {
    const sampleRateInput = next() < 0.15 ? 1 + Math.floor(next() * 65535) : pick(rates);
    let sampleRateOutput = next() < 0.15 ? 1 + Math.floor(next() * 65535) : pick(rates);
    if (sampleRateOutput / sampleRateInput > 512) sampleRateOutput = Math.min(65535, sampleRateInput * 512);
    // Below 1/64 a run takes more input than these cases hold: one final run, already covered.
    if (sampleRateOutput / sampleRateInput < 1 / 64) sampleRateOutput = Math.ceil(sampleRateInput / 64);
    const channels = next() < 0.05 ? 1 + Math.floor(next() * 20) : 1 + Math.floor(next() * 4);
    const type = next() < 0.5 ? DataType.F32 : DataType.I16;
    const frames = Math.floor(next() ** 2 * (next() < 0.05 ? 300000 : 12000));
    // Most inputs end on a whole frame; some inside a frame or a sample.
    const extraBytes = next() < 0.8 ? 0 : Math.floor(next() * channels * (type === DataType.I16 ? 2 : 4));
    const largest = next() < 0.1 ? 4 << 20 : next() < 0.5 ? 64 : 9000;
    cases.push({ sampleRateInput, sampleRateOutput, channels, type, frames, extraBytes, largest, seed: i + 1 });
  }
  // Runs of half a million frames, fed in pieces, ending inside the third run.
  cases.push({ sampleRateInput: 48000, sampleRateOutput: 96, channels: 1, type: DataType.F32, frames: 1300000, extraBytes: 0, largest: 1 << 20, seed: 500 });
  // Rates above what the one-shot functions take.
  for (const [sampleRateInput, sampleRateOutput] of [[96000, 44100], [44100, 96000], [192000, 48000], [768000, 44100], [88200, 176400]]) {
    for (const type of [DataType.F32, DataType.I16]) {
      cases.push({ sampleRateInput, sampleRateOutput, channels: 2, type, frames: 20000, extraBytes: 3, largest: 5000, seed: sampleRateInput + type });
    }
  }
  // The edges the engine's runs make: inputs ending on and just before a run boundary.
  for (const [sampleRateInput, sampleRateOutput, frames] of [[44100, 44100, 1030], [44100, 44100, 1024], [44100, 44100, 2054],
    [44100, 48000, 947], [16000, 48000, 1], [8, 4096, 3], [65535, 1024, 0], [48000, 16000, 3078]]) {
    for (const type of [DataType.F32, DataType.I16]) {
      cases.push({ sampleRateInput, sampleRateOutput, channels: 2, type, frames, extraBytes: 0, largest: 100, seed: frames + type });
    }
  }

  for (const c of cases) {
    test(caseName(c), () => {
      const local = random(c.seed);
      const { input, width, outputBytes } = caseInput(c, local);
      const frameBytes = c.channels * width;
      const options = { sampleRateInput: c.sampleRateInput, sampleRateOutput: c.sampleRateOutput, channels: c.channels, type: c.type, quality: 'lagrange' };
      const output = streamed(input, options, local, c.largest);

      // Exactly the length of the whole input, an incomplete last frame counted.
      assert.equal(output.length, outputBytes);

      // The one-shot result is a prefix, bit for bit (when the one-shot call accepts the input:
      // it refuses a few lengths that end inside a frame).
      let single;
      try {
        single = oneShot(input, options, c.type);
      } catch (error) {
        assert.match(error.message, /^Insufficient buffer size/);
      }
      if (single) assert.ok(output.subarray(0, single.length).equals(single), 'the one-shot result is a prefix');

      // The tail is what the one-shot call gives for the input followed by enough silence (the
      // input's whole samples: bytes short of a sample are dropped).
      const samples = input.subarray(0, input.length - (input.length % width));
      const silence = Buffer.alloc(Math.ceil(1200 / (c.sampleRateOutput / c.sampleRateInput) + 64) * frameBytes);
      const withSilence = Buffer.concat([samples, silence]);
      const padded = oneShot(withSilence.subarray(0, withSilence.length - (withSilence.length % frameBytes)), options, c.type);
      assert.ok(padded.length >= output.length, 'enough silence');
      assert.ok(padded.subarray(0, output.length).equals(output), 'the tail is the input followed by silence');
    });
  }
});

describe('Resampler', () => {
  const options = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2, quality: 'lagrange' };

  test('options are checked as argsAudioToReSample is, with the same errors, but for rates up to 768000 Hz', () => {
    const cases = [
      [{}, { code: 'InvalidArg', message: 'Missing field `sampleRateInput`' }],
      [{ ...options, sampleRateOutput: 768001 }, { code: 'GenericFailure', message: 'Failed to convert u32 to a sample rate of at most 768000 Hz' }],
      [{ ...options, sampleRateInput: -1 }, { code: 'GenericFailure', message: 'Failed to convert u32 to a sample rate of at most 768000 Hz' }],
      [{ ...options, channels: 256 }, { code: 'GenericFailure', message: 'Failed to convert u32 to u8' }],
      [{ ...options, channels: 0 }, { code: 'InvalidArg', message: 'Invalid channels provided: 0. channels must be > 0' }],
      [{ ...options, sampleRateInput: 'x' }, { code: 'NumberExpected', message: 'Failed to convert napi value String into native type `u32`' }],
      [{ ...options, sampleRateOutput: 0 }, { code: 'GenericFailure', message: 'Invalid resample_ratio provided: 0. resample_ratio must be > 0' }],
      [{ ...options, sampleRateInput: 0 }, { code: 'GenericFailure', message: 'Input and output sample rates must both be > 0. Provided input: 0, provided output: 48000' }],
      [{ ...options, sampleRateInput: 8, sampleRateOutput: 8000 }, { code: 'GenericFailure', message: 'Invalid resample_ratio provided: 1000. resample_ratio must be <= 512' }],
      [{ ...options, type: 2 }, { code: 'InvalidArg', message: 'value `2` does not match any variant of enum `DataType`' }],
    ];
    for (const [given, error] of cases) assert.throws(() => new Resampler(given), error, JSON.stringify(given));
    for (const [sampleRateInput, sampleRateOutput] of [[768000, 44100], [192000, 96000], [1, 512], [768000, 1]]) {
      assert.equal(new Resampler({ sampleRateInput, sampleRateOutput, channels: 1, quality: 'lagrange' }).frameBytes, 4);
    }
    for (const given of [undefined, null, 44100]) {
      assert.throws(() => new Resampler(given), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
    }
    assert.equal(new Resampler({ ...options, type: DataType.I16 }).frameBytes, 4);
    assert.equal(new Resampler(options).frameBytes, 8);
  });

  test('bad input or output is refused and leaves the stream as it was', () => {
    const input = signal(3000, 2, DataType.F32, random(5));
    const expected = streamed(input, options, random(1), 1 << 30);
    const resampler = new Resampler(options);
    const first = resampler.process(input.subarray(0, 1001));
    const detached = new Uint8Array(16);
    structuredClone(detached.buffer, { transfer: [detached.buffer] });
    const shared = Buffer.alloc(1 << 16);
    const refusals = [
      [() => resampler.process('bytes'), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' }],
      [() => resampler.process(input.buffer), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' }],
      [() => resampler.process(detached), { name: 'TypeError', code: 'ERR_INVALID_STATE' }],
      [() => resampler.process(input.subarray(1001, 2000), Buffer.alloc(8)), { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' }],
      [() => resampler.process(input.subarray(1001, 2000), detached), { name: 'TypeError', code: 'ERR_INVALID_STATE' }],
      [() => resampler.process(shared.subarray(0, 1000), shared.subarray(500)), { code: 'ERR_INVALID_ARG_VALUE' }],
      [() => resampler.maxOutputBytes(-1), { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' }],
    ];
    for (const [call, error] of refusals) assert.throws(call, error);
    const rest = resampler.process(input.subarray(1001));
    assert.ok(Buffer.concat([first, rest, resampler.flush()]).equals(expected));

    assert.throws(() => resampler.process(input), { code: 'ERR_INVALID_STATE', message: 'process() after flush(); call reset() to start a new stream' });
    assert.throws(() => resampler.flush(), { code: 'ERR_INVALID_STATE' });
    resampler.reset();
    assert.ok(Buffer.concat([resampler.process(input), resampler.flush()]).equals(expected), 'reset starts a new stream');
  });

  test('output goes to the caller\'s memory as a view of the same kind', () => {
    const input = signal(2000, 1, DataType.F32, random(8));
    const expected = streamed(input, { ...options, channels: 1 }, random(2), 1 << 30);
    const resampler = new Resampler({ ...options, channels: 1 });
    const floats = new Float32Array(resampler.maxOutputBytes(input.length) / 4 + 16);
    const view = resampler.process(input, floats);
    assert.ok(view instanceof Float32Array);
    assert.equal(view.buffer, floats.buffer);
    const data = new DataView(new ArrayBuffer(resampler.maxOutputBytes() + 3), 3);
    const tail = resampler.flush(data);
    assert.ok(tail instanceof DataView);
    assert.ok(Buffer.concat([Buffer.from(view.buffer, view.byteOffset, view.byteLength), Buffer.from(tail.buffer, tail.byteOffset, tail.byteLength)]).equals(expected));
    assert.equal(resampler.maxOutputBytes(), 0, 'nothing more after flush');
  });
});

describe('createResampleStream', () => {
  const options = { sampleRateInput: 48000, sampleRateOutput: 44100, channels: 2, type: DataType.I16 };
  const input = signal(48000, 2, DataType.I16, random(11));
  const expected = streamed(input, options, random(3), 1 << 30);

  test('under pipeline with a slow consumer: backpressure, then the flushed output', async () => {
    const chunks = [];
    for (let at = 0; at < input.length; at += 777) chunks.push(input.subarray(at, at + 777));
    const received = [];
    let writes = 0;
    const stream = createResampleStream({ ...options, highWaterMark: 1024 });
    const slow = new Writable({
      highWaterMark: 1024,
      write(chunk, _encoding, callback) {
        received.push(chunk);
        writes++;
        setTimeout(callback, writes % 20 === 0 ? 1 : 0);
      },
    });
    let paused = 0;
    const source = Readable.from(chunks, { objectMode: false, highWaterMark: 1024 });
    source.on('pause', () => paused++);
    await pipeline(source, stream, slow);
    assert.ok(Buffer.concat(received).equals(expected));
    assert.ok(stream.writableHighWaterMark === 1024 && writes > 10);
  });

  test('works with for await, and errors are the stream\'s', async () => {
    const stream = createResampleStream(options);
    const out = [];
    const done = (async () => { for await (const chunk of stream) out.push(chunk); })();
    for (let at = 0; at < input.length; at += 4099) stream.write(input.subarray(at, at + 4099));
    stream.end();
    await done;
    assert.ok(Buffer.concat(out).equals(expected));

    assert.throws(() => createResampleStream({ ...options, channels: 0 }), { code: 'InvalidArg' });
    // A failure upstream ends the stream with it, as any stream in a pipeline.
    const broken = createResampleStream(options);
    const failing = new Readable({ read() { this.destroy(Object.assign(new Error('source failed'), { code: 'E_SOURCE' })); } });
    await assert.rejects(pipeline(failing, broken, new Writable({ write(_c, _e, cb) { cb(); } })), { code: 'E_SOURCE' });
    assert.ok(broken.destroyed);
  });
});
