'use strict';

// The NativeResampler's own decoding of its two arguments, beneath lib/resampler.js: the
// settings, then `type`, `dither` and `seed`, then the quality number, the first failure thrown;
// channels 0 and dither on F32 output last.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { NativeResampler } = require(path.join(__dirname, '../../../build/Release/ostrel_resampler_native_velisto.node'));

const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1 };

describe('NativeResampler arguments', () => {
  const refusals = [
    ['a missing rate before a bad type and quality', [{ sampleRateOutput: 1, type: 'x' }, 'high'],
      'InvalidArg', 'Missing field `sampleRateInput`'],
    ['a rate past 768000 Hz', [{ ...settings, sampleRateOutput: 768001 }, 0],
      'GenericFailure', 'Failed to convert u32 to a sample rate of at most 768000 Hz'],
    ['a bad type before a bad quality', [{ ...settings, type: 2 }, 'high'],
      'InvalidArg', 'value `2` does not match any variant of enum `DataType`'],
    ['a quality that is not a number', [settings, 'high'],
      'NumberExpected', 'Failed to convert napi value String into native type `i32`'],
    ['no quality at all', [settings],
      'NumberExpected', 'Failed to convert napi value Undefined into native type `i32`'],
    ['channels 0 after a quality that is not a number', [{ ...settings, channels: 0 }, null],
      'NumberExpected', 'Failed to convert napi value Null into native type `i32`'],
    ['channels 0 once everything decodes', [{ ...settings, channels: 0 }, 1],
      'InvalidArg', 'Invalid channels provided: 0. channels must be > 0'],
    ['a dither that is no name, before a bad seed', [{ ...settings, type: 0, dither: 'rpdf', seed: 'x' }, 0],
      'InvalidArg', "The \"dither\" option must be 'none' or 'tpdf'"],
    ['a dither that is no string', [{ ...settings, type: 0, dither: 1 }, 0],
      'InvalidArg', "The \"dither\" option must be 'none' or 'tpdf'"],
    ['a seed that is not a number, before a bad quality', [{ ...settings, type: 0, dither: 'tpdf', seed: 'x' }, 'high'],
      'NumberExpected', 'Failed to convert napi value String into native type `u32`'],
    ['dither on float output, once everything decodes', [{ ...settings, dither: 'tpdf' }, 1],
      'InvalidArg', "The \"dither\" option 'tpdf' needs I16 output"],
  ];
  for (const [name, args, code, message] of refusals) {
    test(name, () => {
      assert.throws(() => new NativeResampler(...args), { code, message });
    });
  }

  test('quality 1 is the band-limited converter, any other number the Lagrange engine', () => {
    const input = new Float32Array(4096).fill(0.25);
    const out = (quality) => {
      const stream = new NativeResampler(settings, quality);
      const bytes = new Uint8Array(stream.maxOutputBytes(input.byteLength));
      const written = stream.process(new Uint8Array(input.buffer), bytes);
      return Buffer.from(bytes.subarray(0, written)).toString('hex');
    };
    assert.equal(out(0), out(7));
    assert.notEqual(out(0), out(1));
  });
});
