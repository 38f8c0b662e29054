'use strict';

// resample(): the flushed Resampler's bytes for every kind of input, returned in that kind, the
// exact length, the slices a large output takes, the promises entry, and every refusal with its
// code and message.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { DataType, Resampler, reSampleBuffers, resample } = require('../index.js');
const promises = require('../promises.js');
const { random, signal } = require('./stream-support.js');

// The flushed Resampler's bytes for the whole input in one piece.
function whole(bytes, options) {
  const resampler = new Resampler(options);
  return Buffer.concat([resampler.process(bytes), resampler.flush()]);
}

const bytesOf = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);
const floatsOf = (buffer) => new Float32Array(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length));
const intsOf = (buffer) => new Int16Array(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length));

function planesOf(interleaved, channels) {
  const frames = interleaved.length / channels;
  return Array.from({ length: channels }, (_, c) => Float32Array.from({ length: frames }, (_, f) => interleaved[f * channels + c]));
}

describe('resample: the flushed Resampler, in the input\'s kind', () => {
  const cases = [
    // [from, to, channels, frames, quality]
    [44100, 48000, 2, 9001, undefined],
    [48000, 44100, 3, 4000, 'lagrange'],
    [768000, 44100, 1, 20000, 'high'],
    [8000, 768000, 2, 300, 'lagrange'],
    [1, 768000, 1, 3, 'high'],
    [22050, 22050, 1, 1, undefined],
  ];
  for (const [from, to, channels, frames, quality] of cases) {
    const settings = { sampleRateInput: from, sampleRateOutput: to, channels, quality: quality ?? 'high' };
    const length = Math.trunc((frames * to) / from);
    test(`${from} -> ${to} Hz, ${channels} ch, ${frames} frames, ${quality ?? 'default'}`, () => {
      const f32 = signal(frames, channels, DataType.F32, random(frames));
      const i16 = signal(frames, channels, DataType.I16, random(frames));
      const expectedF32 = whole(f32, { ...settings, type: DataType.F32 });
      const expectedI16 = whole(i16, { ...settings, type: DataType.I16 });
      assert.equal(expectedF32.length, length * channels * 4);
      const options = { from, to, channels, quality };

      const floats = resample(floatsOf(f32), options);
      assert.ok(floats instanceof Float32Array);
      assert.ok(bytesOf(floats).equals(expectedF32));

      const ints = resample(intsOf(i16), options);
      assert.ok(ints instanceof Int16Array);
      assert.ok(bytesOf(ints).equals(expectedI16));

      for (const [bytes, type, expected] of [[f32, 'f32', expectedF32], [i16, 'i16', expectedI16]]) {
        const out = resample(bytes, { ...options, type });
        assert.ok(Buffer.isBuffer(out), type);
        assert.ok(out.equals(expected), type);
      }

      const planar = resample(planesOf(floatsOf(f32), channels), { from, to, quality });
      assert.equal(planar.length, channels);
      assert.deepEqual(planar, planesOf(floatsOf(expectedF32), channels));
    });
  }

  test("the default is 'high'; 'lagrange' starts with the one-shot result, bit for bit", () => {
    // 947 frames end near one of the Lagrange engine's runs: the one-shot result falls short.
    const input = floatsOf(signal(947, 2, DataType.F32, random(3)));
    const options = { from: 44100, to: 48000, channels: 2 };
    const high = resample(input, options);
    assert.deepEqual(high, resample(input, { ...options, quality: 'high' }));
    const lagrange = resample(input, { ...options, quality: 'lagrange' });
    assert.notDeepEqual(high, lagrange);
    const oneShot = reSampleBuffers({ argsAudioToReSample: { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 }, inputBuffer: input });
    assert.equal(lagrange.length, 2 * Math.trunc((947 * 48000) / 44100));
    assert.ok(oneShot.length < bytesOf(lagrange).length, 'the one-shot result is short');
    assert.ok(bytesOf(lagrange).subarray(0, oneShot.length).equals(oneShot));
  });

  test('an output larger than one room converts in slices, with the bytes of one piece', () => {
    // 96 times the rate: 131072 frames give 48 MiB, three rooms of 16 MiB.
    const input = signal(131072, 1, DataType.F32, random(21));
    const expected = whole(input, { sampleRateInput: 8000, sampleRateOutput: 768000, channels: 1 });
    assert.ok(bytesOf(resample(floatsOf(input), { from: 8000, to: 768000, channels: 1 })).equals(expected));
  });

  test('a Buffer at an odd offset, an empty input, and the dither names', () => {
    const samples = signal(1000, 2, DataType.I16, random(8));
    const odd = Buffer.alloc(samples.length + 1).fill(samples, 1).subarray(1);
    const expected = whole(samples, { sampleRateInput: 16000, sampleRateOutput: 44100, channels: 2, type: DataType.I16 });
    assert.ok(resample(odd, { from: 16000, to: 44100, channels: 2, type: 'i16' }).equals(expected));
    assert.deepEqual(resample(new Float32Array(0), { from: 8000, to: 16000, channels: 1 }), new Float32Array(0));
    assert.deepEqual(resample([new Float32Array(0), new Float32Array(0)], { from: 8000, to: 16000 }), [new Float32Array(0), new Float32Array(0)]);
    for (const dither of ['none', 'tpdf']) {
      assert.equal(resample(intsOf(samples), { from: 16000, to: 44100, channels: 2, dither }).length, 2 * Math.trunc((1000 * 44100) / 16000));
    }
  });

  test('the promises entry resolves to the same result and rejects with the same error', async () => {
    const input = floatsOf(signal(3000, 1, DataType.F32, random(4)));
    const options = { from: 48000, to: 32000, channels: 1 };
    assert.deepEqual(await promises.resample(input, options), resample(input, options));
    await assert.rejects(promises.resample(input, { ...options, from: 0 }),
      { name: 'RangeError', code: 'ERR_OUT_OF_RANGE', message: 'from must be a whole number of Hz from 1 to 768000; received 0' });
  });
});

describe('resample: refusals, before anything is converted', () => {
  const f32 = new Float32Array(8);
  const ok = { from: 44100, to: 48000, channels: 2 };
  const range = (message) => ({ name: 'RangeError', code: 'ERR_OUT_OF_RANGE', message });
  const type = (message) => ({ name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE', message });
  const value = (name, message) => ({ name, code: 'ERR_INVALID_ARG_VALUE', message });
  const kinds = "The \"input\" argument must be a Float32Array, an Int16Array, a Buffer or an array of Float32Array (one per channel); received";
  const cases = [
    ['options missing', f32, undefined, type('The "options" argument must be an object; received undefined')],
    ['options null', f32, null, type('The "options" argument must be an object; received null')],
    ['from 0', f32, { ...ok, from: 0 }, range('from must be a whole number of Hz from 1 to 768000; received 0')],
    ['from above 768000', f32, { ...ok, from: 768001 }, range('from must be a whole number of Hz from 1 to 768000; received 768001')],
    ['from not whole', f32, { ...ok, from: 44100.5 }, range('from must be a whole number of Hz from 1 to 768000; received 44100.5')],
    ['from a string', f32, { ...ok, from: '44100' }, range("from must be a whole number of Hz from 1 to 768000; received '44100'")],
    ['from missing', f32, { to: 48000, channels: 2 }, range('from must be a whole number of Hz from 1 to 768000; received undefined')],
    ['to NaN', f32, { ...ok, to: NaN }, range('to must be a whole number of Hz from 1 to 768000; received NaN')],
    ['to negative', f32, { ...ok, to: -48000 }, range('to must be a whole number of Hz from 1 to 768000; received -48000')],
    ['channels missing', f32, { from: 44100, to: 48000 }, range('channels must be a whole number from 1 to 255; received undefined')],
    ['channels 0', f32, { ...ok, channels: 0 }, range('channels must be a whole number from 1 to 255; received 0')],
    ['channels 256', f32, { ...ok, channels: 256 }, range('channels must be a whole number from 1 to 255; received 256')],
    ['an unknown quality', f32, { ...ok, quality: 'best' }, value('TypeError', "The \"quality\" option must be 'lagrange' or 'high'; received 'best'")],
    ['a null quality', f32, { ...ok, quality: null }, value('TypeError', "The \"quality\" option must be 'lagrange' or 'high'; received null")],
    ['a null dither', f32, { ...ok, dither: null }, value('TypeError', "The \"dither\" option must be 'none' or 'tpdf'; received null")],
    ['planar channels null', [new Float32Array(4)], { from: 44100, to: 48000, channels: null }, range('channels must be a whole number from 1 to 255; received null')],
    ['an unknown dither', f32, { ...ok, dither: 'rectangular' }, value('TypeError', "The \"dither\" option must be 'none' or 'tpdf'; received 'rectangular'")],
    ['a dither of another type', f32, { ...ok, dither: true }, value('TypeError', "The \"dither\" option must be 'none' or 'tpdf'; received true")],
    ['a Uint8Array', new Uint8Array(8), ok, type(`${kinds} an instance of Uint8Array`)],
    ['an ArrayBuffer', new ArrayBuffer(8), ok, type(`${kinds} an instance of ArrayBuffer`)],
    ['a number', 3, ok, type(`${kinds} 3`)],
    ['a Buffer without its type', Buffer.alloc(8), ok, value('TypeError', "The \"type\" option of a Buffer input must be 'f32' or 'i16'; received undefined")],
    ['a Buffer of an unknown type', Buffer.alloc(8), { ...ok, type: 's24' }, value('TypeError', "The \"type\" option of a Buffer input must be 'f32' or 'i16'; received 's24'")],
    ['a Float32Array named i16', f32, { ...ok, type: 'i16' }, value('TypeError', "The \"type\" option of a Float32Array input must be 'f32' or absent; received 'i16'")],
    ['a part of a frame', new Float32Array(7), ok, value('RangeError', "The input holds 28 bytes, not a whole number of frames of 2 channel(s) of 'f32' (8 bytes each)")],
    ['a Buffer with part of a sample', Buffer.alloc(5), { ...ok, channels: 1, type: 'i16' }, value('RangeError', "The input holds 5 bytes, not a whole number of frames of 1 channel(s) of 'i16' (2 bytes each)")],
    ['an empty planar array', [], { from: 44100, to: 48000 }, value('RangeError', 'The "input" array holds no channels')],
    ['a planar array of Int16Array', [new Int16Array(4), new Int16Array(4)], { from: 44100, to: 48000 }, type('Each channel of a planar input must be a Float32Array; channel 0 is an instance of Int16Array')],
    ['a planar array with a hole', [new Float32Array(4), null], { from: 44100, to: 48000 }, type('Each channel of a planar input must be a Float32Array; channel 1 is null')],
    ['a planar array named i16', [new Float32Array(4)], { from: 44100, to: 48000, type: 'i16' }, value('TypeError', "A planar input is of Float32Array channels; the \"type\" option must be 'f32' or absent; received 'i16'")],
    ['planar channels of unequal length', [new Float32Array(4), new Float32Array(4), new Float32Array(3)], { from: 44100, to: 48000 },
      value('RangeError', 'The channels of a planar input must be of one length; channel 0 holds 4 samples and channel 2 3')],
    ['planar channels other than the array', [new Float32Array(4)], ok, value('RangeError', 'channels is 2, but the planar input holds 1 channels')],
    ['too steep for high', f32, { ...ok, from: 768000, to: 2000 }, range("With quality 'high', from may be at most 256 times to; received from 768000, to 2000")],
    ['too steep for lagrange', f32, { ...ok, from: 8, to: 8000, quality: 'lagrange' }, range("With quality 'lagrange', to may be at most 512 times from; received from 8, to 8000")],
  ];
  for (const [name, input, options, error] of cases) {
    test(name, () => {
      assert.throws(() => resample(input, options), error);
    });
  }
});
