'use strict';

// No file descriptor outlives a call, whichever way the call ends: a child node counts its
// open descriptors in /proc/self/fd around a thousand calls of each case.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

const { addonPath, tempPath } = require('../../addon/tests/support.js');

const CALLS = 1000;

const input = tempPath('fd-input.raw');
fs.writeFileSync(input, Buffer.alloc(4000, 0x22));
// 2 channels at equal rates, 1030 frames in the first plane and 1029 in the second: the first
// run of the engine finds the second plane short, after the engine and its buffers exist.
const uneven = tempPath('fd-uneven.raw');
fs.writeFileSync(uneven, Buffer.alloc((2 * 1030 - 1) * 2, 0x22));
const directory = tempPath('fd-directory');
fs.mkdirSync(directory);
const output = tempPath('fd-output.raw');

// Case, operation, settings, call fields, and what the call must end with: a message it throws
// (matched at its start) or 'ok'.
const s = (sampleRateInput, sampleRateOutput, channels) => ({ sampleRateInput, sampleRateOutput, channels });
const cases = [
  ['file: input missing', 'reSampleAudioFile', s(8000, 16000, 1),
    { inputRawPath: tempPath('absent.raw'), outputPath: output, typeOfBinData: 0 }, "Can't open file"],
  ['file: NUL in the input path', 'reSampleAudioFile', s(8000, 16000, 1),
    { inputRawPath: `${input}\0x`, outputPath: output, typeOfBinData: 0 }, "Can't open file"],
  ['file: directory as F32 input', 'reSampleAudioFile', s(8000, 16000, 1),
    { inputRawPath: directory, outputPath: output, typeOfBinData: 1 }, 'Is a directory (os error 21)'],
  ['file: output directory missing', 'reSampleAudioFile', s(8000, 16000, 1),
    { inputRawPath: input, outputPath: tempPath('absent/out.raw'), typeOfBinData: 0 }, 'Cannot create output file'],
  ['file: NUL in the output path', 'reSampleAudioFile', s(8000, 16000, 1),
    { inputRawPath: input, outputPath: `${output}\0x`, typeOfBinData: 1 }, 'Cannot create output file'],
  ['file: output rate 0', 'reSampleAudioFile', s(8000, 0, 1),
    { inputRawPath: input, outputPath: output, typeOfBinData: 0 }, 'Invalid resample_ratio provided: 0'],
  ['file: a plane found short mid-run', 'reSampleAudioFile', s(8000, 8000, 2),
    { inputRawPath: uneven, outputPath: output, typeOfBinData: 0 }, 'Insufficient buffer size 1029'],
  ['file: channels 0', 'reSampleAudioFile', s(8000, 16000, 0),
    { inputRawPath: input, outputPath: output, typeOfBinData: 0 }, 'Invalid channels provided: 0'],
  ['file: write error on /dev/full', 'reSampleAudioFile', s(8000, 16000, 1),
    { inputRawPath: input, outputPath: '/dev/full', typeOfBinData: 0 }, 'Cannot clear tmp : No space left on device'],
  ['file: I16 success', 'reSampleAudioFile', s(8000, 16000, 1),
    { inputRawPath: input, outputPath: output, typeOfBinData: 0 }, 'ok'],
  ['file: F32 success', 'reSampleAudioFile', s(8000, 16000, 2),
    { inputRawPath: input, outputPath: output, typeOfBinData: 1 }, 'ok'],
  ['F32 Buffer: output rate 0', 'reSampleBuffers', s(8000, 0, 1), { inputBuffer: 'input' }, 'Invalid resample_ratio'],
  ['F32 Buffer: a plane found short mid-run', 'reSampleBuffers', s(8000, 8000, 2), { inputBuffer: 'uneven' },
    'Insufficient buffer size 1029'],
  ['F32 Buffer: channels 0', 'reSampleBuffers', s(8000, 16000, 0), { inputBuffer: 'input' }, 'Invalid channels'],
  ['F32 Buffer: success', 'reSampleBuffers', s(8000, 16000, 1), { inputBuffer: 'input' }, 'ok'],
  ['I16 Buffer: output rate 0', 'reSampleInt16Buffer', s(8000, 0, 1), { inputInt16Buffer: 'input' }, 'Invalid resample_ratio'],
  ['I16 Buffer: a plane found short mid-run', 'reSampleInt16Buffer', s(8000, 8000, 2), { inputInt16Buffer: 'uneven' },
    'Insufficient buffer size 1029'],
  ['I16 Buffer: channels 0', 'reSampleInt16Buffer', s(8000, 16000, 0), { inputInt16Buffer: 'input' }, 'Invalid channels'],
  ['I16 Buffer: success', 'reSampleInt16Buffer', s(8000, 16000, 1), { inputInt16Buffer: 'input' }, 'ok'],
];

describe(`no descriptor outlives ${CALLS} calls`, () => {
  // Buffer fields name the bytes to pass: the contents of the input file, or, for the F32
  // operation, 1030 + 1029 samples (I16 gets the uneven file's bytes, which hold as many).
  const result = spawnSync(process.execPath, ['-e', `
    const fs = require('node:fs');
    const addon = require(${JSON.stringify(addonPath)});
    const bytes = {
      input: fs.readFileSync(${JSON.stringify(input)}),
      uneven: fs.readFileSync(${JSON.stringify(uneven)}),
    };
    const f32Uneven = Buffer.alloc((2 * 1030 - 1) * 4);
    const open = () => fs.readdirSync('/proc/self/fd').length;
    const outcomes = {};
    for (const [name, operation, argsAudioToReSample, fields, expected] of ${JSON.stringify(cases)}) {
      const args = { argsAudioToReSample, ...fields };
      for (const key of ['inputBuffer', 'inputInt16Buffer']) {
        if (key in args) args[key] = key === 'inputBuffer' && args[key] === 'uneven' ? f32Uneven : bytes[args[key]];
      }
      const call = () => {
        try {
          addon[operation](args);
          return 'ok';
        } catch (error) {
          return error.message.includes(expected) ? expected : error.message;
        }
      };
      call();  // whatever the first call sets up once for the process is not counted
      const before = open();
      const ends = new Set();
      for (let i = 0; i < ${CALLS}; i++) ends.add(call());
      outcomes[name] = { left: open() - before, ends: [...ends] };
    }
    console.log(JSON.stringify(outcomes));
  `], { encoding: 'utf8', env: { ...process.env, OSTREL_RESAMPLER_LOG: 'off' } });
  const outcomes = result.status === 0 ? JSON.parse(result.stdout) : {};
  for (const [name, , , , expected] of cases) {
    test(name, { skip: process.platform === 'win32' && 'counts the open descriptors in /proc/self/fd' }, () => {
      assert.equal(result.status, 0, result.stderr);
      assert.deepEqual(outcomes[name], { left: 0, ends: [expected] });
    });
  }
});
