'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer } = require('../../../lib/index.js');

const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1 };
const withSettings = (overrides) => ({ ...settings, ...overrides });
// Paths that decoding accepts but that never reach a file: channels 0 stops the call right after
// decoding, so these tests touch no file.
const decodedOnly = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 0 };
const channelsError = { code: 'InvalidArg', message: 'Invalid channels provided: 0. channels must be > 0' };

const u16Failure = (type) => `Failed to convert napi value ${type} into native type \`u16\``;
const u8Failure = (type) => `Failed to convert napi value ${type} into native type \`u8\``;
const textFailure = (description) =>
  `Failed to convert JavaScript value \`${description}\` into native type \`String\``;

const circular = {};
circular.self = circular;

const fileCases = [
  ['a number argument', 42, 'InvalidArg', 'Missing field `argsAudioToReSample`'],
  ['a string argument', 'x', 'InvalidArg', 'Missing field `argsAudioToReSample`'],
  ['a boolean argument', true, 'InvalidArg', 'Missing field `argsAudioToReSample`'],
  ['an empty object', {}, 'InvalidArg', 'Missing field `argsAudioToReSample`'],
  ['settings null', { argsAudioToReSample: null }, 'InvalidArg', 'Missing field `argsAudioToReSample`'],
  ['settings empty', { argsAudioToReSample: {} }, 'InvalidArg', 'Missing field `sampleRateInput`'],
  ['settings a number', { argsAudioToReSample: 7 }, 'InvalidArg', 'Missing field `sampleRateInput`'],
  ['settings and path both missing', { outputPath: 'o' }, 'InvalidArg', 'Missing field `argsAudioToReSample`'],
  ['sampleRateOutput missing', { argsAudioToReSample: { sampleRateInput: 1 } }, 'InvalidArg', 'Missing field `sampleRateOutput`'],
  ['channels missing', { argsAudioToReSample: { sampleRateInput: 1, sampleRateOutput: 1 } }, 'InvalidArg', 'Missing field `channels`'],
  ['channels undefined', { argsAudioToReSample: withSettings({ channels: undefined }) }, 'InvalidArg', 'Missing field `channels`'],
  ['sampleRateInput 65536', { argsAudioToReSample: withSettings({ sampleRateInput: 65536 }) }, 'GenericFailure', 'Failed to convert u32 to u16'],
  ['sampleRateOutput 70000', { argsAudioToReSample: withSettings({ sampleRateOutput: 70000 }) }, 'GenericFailure', 'Failed to convert u32 to u16'],
  ['channels 256', { argsAudioToReSample: withSettings({ channels: 256 }) }, 'GenericFailure', 'Failed to convert u32 to u8'],
  ['sampleRateInput a string', { argsAudioToReSample: withSettings({ sampleRateInput: '44100' }) }, 'NumberExpected', u16Failure('String')],
  ['sampleRateInput a boolean', { argsAudioToReSample: withSettings({ sampleRateInput: true }) }, 'NumberExpected', u16Failure('Boolean')],
  ['sampleRateInput an object', { argsAudioToReSample: withSettings({ sampleRateInput: {} }) }, 'NumberExpected', u16Failure('Object')],
  ['sampleRateInput a bigint', { argsAudioToReSample: withSettings({ sampleRateInput: 5n }) }, 'NumberExpected', u16Failure('Unknown')],
  ['channels a string', { argsAudioToReSample: withSettings({ channels: '2' }) }, 'NumberExpected', u8Failure('String')],
  ['sampleRateOutput wrong and outputPath missing',
    { argsAudioToReSample: withSettings({ sampleRateOutput: 'x' }), inputRawPath: 'i' }, 'NumberExpected', u16Failure('String')],
  ['inputRawPath missing', { argsAudioToReSample: settings }, 'InvalidArg', 'Missing field `inputRawPath`'],
  ['outputPath missing', { argsAudioToReSample: settings, inputRawPath: 'i' }, 'InvalidArg', 'Missing field `outputPath`'],
  ['typeOfBinData missing', { argsAudioToReSample: settings, inputRawPath: 'i', outputPath: 'o' }, 'InvalidArg', 'Missing field `typeOfBinData`'],
  ['inputRawPath 42', { argsAudioToReSample: settings, inputRawPath: 42 }, 'StringExpected', textFailure('Number 42 ')],
  ['inputRawPath 1.5', { argsAudioToReSample: settings, inputRawPath: 1.5 }, 'StringExpected', textFailure('Number 1.5 ')],
  ['inputRawPath true', { argsAudioToReSample: settings, inputRawPath: true }, 'StringExpected', textFailure('Boolean true ')],
  ['inputRawPath {}', { argsAudioToReSample: settings, inputRawPath: {} }, 'StringExpected', textFailure('Object {}')],
  ['inputRawPath an array', { argsAudioToReSample: settings, inputRawPath: [1, 'a'] }, 'StringExpected', textFailure('Object [1,"a"]')],
  ['inputRawPath an anonymous function', { argsAudioToReSample: settings, inputRawPath: (() => () => 0)() },
    'StringExpected', textFailure('function anonymous(..) ')],
  ['inputRawPath a named function', { argsAudioToReSample: settings, inputRawPath: function pick() {} },
    'StringExpected', textFailure('function pick(..) ')],
  ['inputRawPath a symbol', { argsAudioToReSample: settings, inputRawPath: Symbol('s') }, 'StringExpected', textFailure('Symbol')],
  ['outputPath a number', { argsAudioToReSample: settings, inputRawPath: 'i', outputPath: 7 }, 'StringExpected', textFailure('Number 7 ')],
  ['typeOfBinData 2', { argsAudioToReSample: settings, inputRawPath: 'i', outputPath: 'o', typeOfBinData: 2 },
    'InvalidArg', 'value `2` does not match any variant of enum `DataType`'],
  ['typeOfBinData -1', { argsAudioToReSample: settings, inputRawPath: 'i', outputPath: 'o', typeOfBinData: -1 },
    'InvalidArg', 'value `-1` does not match any variant of enum `DataType`'],
  ['typeOfBinData a string', { argsAudioToReSample: settings, inputRawPath: 'i', outputPath: 'o', typeOfBinData: 'F32' },
    'NumberExpected',
    'Failed to convert napi value into enum `DataType`. NumberExpected, Failed to convert napi value String into native type `i32`'],
  ['channels 0 after a full record',
    { argsAudioToReSample: decodedOnly, inputRawPath: '/nonexistent/in', outputPath: '/nonexistent/out', typeOfBinData: 0 },
    channelsError.code, channelsError.message],
];

describe('reSampleAudioFile argument decoding', () => {
  for (const [name, argument, code, message] of fileCases) {
    test(name, () => {
      assert.throws(() => reSampleAudioFile(argument), { code, message });
    });
  }

  test('no argument: the host refuses to read a property of undefined', () => {
    assert.throws(() => reSampleAudioFile(), (error) => error instanceof Error);
  });

  test('a getter that throws: the caller receives its exception unchanged', () => {
    const boom = new RangeError('boom');
    assert.throws(() => reSampleAudioFile({ get argsAudioToReSample() { throw boom; } }), (error) => error === boom);
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: { get sampleRateInput() { throw boom; } } }),
      (error) => error === boom);
  });

  test('a circular object as a path: the exception of JSON.stringify reaches the caller unchanged', () => {
    let thrown;
    try { JSON.stringify(circular); } catch (error) { thrown = error; }
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: circular }), (error) => {
      assert.equal(error.constructor, TypeError);
      assert.equal(error.message, thrown.message);
      assert.equal(error.code, undefined);
      return true;
    });
  });

  test('a function whose name getter throws: that exception reaches the caller', () => {
    const boom = new Error('no name');
    const fn = () => 0;
    Object.defineProperty(fn, 'name', { get() { throw boom; } });
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: fn }), (error) => error === boom);
  });

  test('a description stops at the first NUL of the text it reads', () => {
    const fn = () => 0;
    Object.defineProperty(fn, 'name', { value: 'ab\u0000cd' });
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: fn }),
      { code: 'StringExpected', message: textFailure('function ab(..) ') });
  });

  test('limits that pass: 65535 Hz, 255 channels, 0 channels, empty paths; extra properties and arguments ignored', () => {
    // channels 0 is the first thing checked after decoding, so reaching that error proves the
    // record decoded.
    const argument = {
      argsAudioToReSample: { sampleRateInput: 65535, sampleRateOutput: 0, channels: 0, extra: 'x' },
      inputRawPath: '', outputPath: '', typeOfBinData: 1, unrelated: {},
    };
    assert.throws(() => reSampleAudioFile(argument, 'more', 3), channelsError);
    assert.throws(() => reSampleAudioFile({ ...argument, typeOfBinData: 0 }), channelsError);
  });
});

const bufferCases = [
  ['settings missing while the Buffer is missing too', {}, 'InvalidArg', 'Missing field `argsAudioToReSample`'],
  ['Buffer missing', { argsAudioToReSample: settings }, 'InvalidArg', (field) => `Missing field \`${field}\``],
  ['Buffer null', { argsAudioToReSample: settings, buffer: null }, 'InvalidArg', (field) => `Missing field \`${field}\``],
  ['a plain object as the Buffer', { argsAudioToReSample: settings, buffer: {} }, 'InvalidArg', 'Failed to get Buffer pointer and length'],
  ['an array as the Buffer', { argsAudioToReSample: settings, buffer: [1, 2] }, 'InvalidArg', 'Failed to get Buffer pointer and length'],
  ['a number as the Buffer', { argsAudioToReSample: settings, buffer: 5 }, 'InvalidArg', 'Failed to create reference from Buffer'],
  ['a string as the Buffer', { argsAudioToReSample: settings, buffer: 'abc' }, 'InvalidArg', 'Failed to create reference from Buffer'],
  ['channels 0 with a Buffer', { argsAudioToReSample: decodedOnly, buffer: Buffer.alloc(8) }, channelsError.code, channelsError.message],
  ['channels 256 with a Buffer', { argsAudioToReSample: withSettings({ channels: 256 }), buffer: Buffer.alloc(8) },
    'GenericFailure', 'Failed to convert u32 to u8'],
];

for (const [fn, field] of [[reSampleBuffers, 'inputBuffer'], [reSampleInt16Buffer, 'inputInt16Buffer']]) {
  describe(`${fn.name} argument decoding`, () => {
    for (const [name, template, code, message] of bufferCases) {
      test(name, () => {
        const argument = { ...template };
        if ('buffer' in argument) {
          argument[field] = argument.buffer;
          delete argument.buffer;
        }
        const expected = typeof message === 'function' ? message(field) : message;
        assert.throws(() => fn(argument), { code, message: expected });
      });
    }

    test('a getter on the Buffer property that throws reaches the caller', () => {
      const boom = new Error('getter');
      assert.throws(() => fn({ argsAudioToReSample: settings, get [field]() { throw boom; } }), (error) => error === boom);
    });

    test('the Buffer field of the other operation is not read', () => {
      const other = field === 'inputBuffer' ? 'inputInt16Buffer' : 'inputBuffer';
      assert.throws(() => fn({ argsAudioToReSample: settings, [other]: Buffer.alloc(4) }),
        { code: 'InvalidArg', message: `Missing field \`${field}\`` });
    });
  });
}
