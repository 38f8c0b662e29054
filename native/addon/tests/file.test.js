'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer } = require('../../../lib/index.js');
const { tempPath, signal, f32Buffer, runChild, logRecords } = require('./support.js');

const settings = (sampleRateInput, sampleRateOutput, channels) => ({ sampleRateInput, sampleRateOutput, channels });
const stereo = settings(44100, 48000, 2);
let counter = 0;
const fresh = (name) => tempPath(`${counter++}-${name}`);

function writeInput(bytes) {
  const file = fresh('in.raw');
  fs.writeFileSync(file, bytes);
  return file;
}

// The system's failure texts: Linux's exactly; on Windows FormatMessage's words, which differ
// between Windows and Wine, so there only the form and GetLastError's number are fixed.
const windows = process.platform === 'win32';
function osFailure(prefix, linuxText, windowsNumber) {
  if (!windows) return `${prefix}${linuxText}`;
  return new RegExp(`^${prefix.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\S.* \\(os error ${windowsNumber}\\)$`);
}
const openFailure = (linuxText, windowsNumber) => osFailure("Can't open file: ", linuxText, windowsNumber);
const createFailure = (linuxText, windowsNumber) => osFailure('Cannot create output file: ', linuxText, windowsNumber);
// A directory as input: Linux opens it and fails the read; Windows refuses to open it for reading.
const directoryInput = windows ? openFailure('', 5) : 'Is a directory (os error 21)';

const f32Input = () => f32Buffer(signal(3000, 2, 5));
const i16Input = () => Buffer.from(Int16Array.from(signal(3000, 2, 6), (v) => Math.round(v * 32767)).buffer);

describe('reSampleAudioFile', () => {
  test('F32 and I16 files give the bytes of the Buffer operations', () => {
    for (const [type, bytes, viaBuffer] of [
      [DataType.F32, f32Input(), (b) => reSampleBuffers({ argsAudioToReSample: stereo, inputBuffer: b })],
      [DataType.I16, i16Input(), (b) => reSampleInt16Buffer({ argsAudioToReSample: stereo, inputInt16Buffer: b })],
    ]) {
      const input = writeInput(bytes);
      const output = fresh('out.raw');
      assert.equal(reSampleAudioFile({ argsAudioToReSample: stereo, inputRawPath: input, outputPath: output, typeOfBinData: type }), undefined);
      assert.deepEqual(fs.readFileSync(output), viaBuffer(bytes));
    }
  });

  test('an empty input file gives an empty output file', () => {
    for (const type of [DataType.I16, DataType.F32]) {
      const output = fresh('out.raw');
      reSampleAudioFile({ argsAudioToReSample: stereo, inputRawPath: writeInput(Buffer.alloc(0)), outputPath: output, typeOfBinData: type });
      assert.equal(fs.statSync(output).size, 0);
    }
  });

  test('the same path for input and output replaces the file with the resampled data', () => {
    const bytes = f32Input();
    const file = writeInput(bytes);
    reSampleAudioFile({ argsAudioToReSample: stereo, inputRawPath: file, outputPath: file, typeOfBinData: DataType.F32 });
    assert.deepEqual(fs.readFileSync(file), reSampleBuffers({ argsAudioToReSample: stereo, inputBuffer: bytes }));
  });

  test('a longer existing output is truncated; a new file gets 0666 less the umask; an existing one keeps its mode', { skip: process.platform === 'win32' && 'needs POSIX permission bits and the umask' }, () => {
    const input = writeInput(i16Input());
    const existing = fresh('existing.raw');
    fs.writeFileSync(existing, Buffer.alloc(1 << 20, 1));
    fs.chmodSync(existing, 0o600);
    const created = fresh('created.raw');
    const previous = process.umask(0o022);
    try {
      for (const output of [existing, created]) {
        reSampleAudioFile({ argsAudioToReSample: stereo, inputRawPath: input, outputPath: output, typeOfBinData: DataType.I16 });
      }
    } finally {
      process.umask(previous);
    }
    assert.deepEqual(fs.readFileSync(existing), fs.readFileSync(created));
    assert.ok(fs.statSync(existing).size < 1 << 20);
    assert.equal(fs.statSync(existing).mode & 0o777, 0o600);
    assert.equal(fs.statSync(created).mode & 0o777, 0o644);
  });

  test('open failures: the input first, and the output only once the input was read and resampled', () => {
    const input = writeInput(f32Input());
    const untouched = fresh('untouched.raw');
    fs.writeFileSync(untouched, 'keep');
    const missingDir = fresh('missing-dir') + '/out.raw';
    const cases = [
      [{ inputRawPath: fresh('absent.raw'), outputPath: untouched }, openFailure('No such file or directory (os error 2)', 2)],
      [{ inputRawPath: 'a\u0000b', outputPath: untouched }, "Can't open file: path contains a NUL character"],
      [{ inputRawPath: input, outputPath: missingDir }, createFailure('No such file or directory (os error 2)', 3)],
      [{ inputRawPath: input, outputPath: `${untouched}\u0000.raw` }, 'Cannot create output file: path contains a NUL character'],
      [{ inputRawPath: input, outputPath: tempPath('') }, createFailure('Is a directory (os error 21)', 5)],
      [{ inputRawPath: input, outputPath: '' }, createFailure('No such file or directory (os error 2)', 3)],
      [{ inputRawPath: '', outputPath: untouched }, openFailure('No such file or directory (os error 2)', 3)],
    ];
    for (const [paths, message] of cases) {
      for (const typeOfBinData of [DataType.I16, DataType.F32]) {
        assert.throws(() => reSampleAudioFile({ argsAudioToReSample: stereo, ...paths, typeOfBinData }), { code: 'GenericFailure', message });
      }
    }
    assert.equal(fs.readFileSync(untouched, 'utf8'), 'keep');
    assert.equal(fs.existsSync(`${untouched}`), true);
  });

  test('a directory as input fails with the read error for both types, before any output exists', () => {
    const dir = tempPath('');
    const output = fresh('from-dir.raw');
    for (const typeOfBinData of [DataType.F32, DataType.I16]) {
      assert.throws(() => reSampleAudioFile({ argsAudioToReSample: stereo, inputRawPath: dir, outputPath: output, typeOfBinData }),
        { code: 'GenericFailure', message: directoryInput });
      assert.equal(fs.existsSync(output), false);
    }
  });

  test('the input is read whole before the resampler is set up: read errors come before driver errors', () => {
    const dir = tempPath('');
    const output = fresh('order.raw');
    const noOutputRate = settings(44100, 0, 2);
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: noOutputRate, inputRawPath: dir, outputPath: output, typeOfBinData: DataType.F32 }),
      { code: 'GenericFailure', message: directoryInput });
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: noOutputRate, inputRawPath: dir, outputPath: output, typeOfBinData: DataType.I16 }),
      { code: 'GenericFailure', message: directoryInput });
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: noOutputRate, inputRawPath: fresh('absent'), outputPath: output, typeOfBinData: DataType.F32 }),
      { code: 'GenericFailure', message: openFailure('No such file or directory (os error 2)', 2) });
    assert.equal(fs.existsSync(output), false);
  });

  test('a file that ends inside a frame: the run that finds a plane short fails, elsewhere it is padded', () => {
    const equal = settings(44100, 44100, 2);
    const short = writeInput(f32Buffer(signal(1030, 2)).subarray(0, (2 * 1030 - 1) * 4));
    for (const [typeOfBinData, input] of [[DataType.F32, short],
      [DataType.I16, writeInput(Buffer.alloc((2 * 1030 - 1) * 2))]]) {
      assert.throws(() => reSampleAudioFile({ argsAudioToReSample: equal, inputRawPath: input, outputPath: fresh('x.raw'), typeOfBinData }),
        { code: 'GenericFailure', message: 'Insufficient buffer size 1029 for input channel 1, expected 1030' });
    }
    const padded = writeInput(f32Buffer(signal(500, 2)).subarray(0, (2 * 500 - 1) * 4));
    const output = fresh('padded.raw');
    reSampleAudioFile({ argsAudioToReSample: equal, inputRawPath: padded, outputPath: output, typeOfBinData: DataType.F32 });
    assert.equal(fs.statSync(output).size, 2 * 500 * 4);
  });

  test('channels 0 and driver failures leave no output file behind', () => {
    const input = writeInput(f32Input());
    const output = fresh('never.raw');
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: settings(44100, 48000, 0), inputRawPath: input, outputPath: output, typeOfBinData: 1 }),
      { code: 'InvalidArg', message: 'Invalid channels provided: 0. channels must be > 0' });
    assert.throws(() => reSampleAudioFile({ argsAudioToReSample: settings(44100, 0, 2), inputRawPath: input, outputPath: output, typeOfBinData: 1 }),
      { code: 'GenericFailure', message: 'Invalid resample_ratio provided: 0. resample_ratio must be > 0' });
    assert.equal(fs.existsSync(output), false);
  });

  test('write errors are logged once at error level, then fail the call with the same text', (t) => {
    if (!fs.existsSync('/dev/full')) {
      t.skip('no /dev/full');
      return;
    }
    // Four F32 channels at equal rates: N input frames (N <= 1020) give N output frames of 16 bytes.
    const cases = [
      // Under 8192 bytes the output only reaches the file when the buffer is flushed.
      [100, 'Cannot clear tmp : No space left on device (os error 28)'],
      [8192 / 16, 'Cannot send data to file : No space left on device (os error 28)'],
      [1000, 'Cannot send data to file : No space left on device (os error 28)'],
      // An empty output has nothing to write and succeeds.
      [0, null],
    ];
    for (const [frames, message] of cases) {
      const input = writeInput(f32Buffer(signal(frames, 4)));
      const check = fresh('size.raw');
      reSampleAudioFile({ argsAudioToReSample: settings(8000, 8000, 4), inputRawPath: input, outputPath: check, typeOfBinData: 1 });
      assert.equal(fs.statSync(check).size, frames * 16);
      for (const api of ['sync', 'promises']) {
        const args = `{ argsAudioToReSample: { sampleRateInput: 8000, sampleRateOutput: 8000, channels: 4 },
          inputRawPath: ${JSON.stringify(input)}, outputPath: '/dev/full', typeOfBinData: 1 }`;
        const call = api === 'sync'
          ? `try { addon.reSampleAudioFile(${args}); console.log('returned'); } catch (e) { console.log(e.code, e.message); }`
          : `require(${JSON.stringify(require.resolve('../../../lib/promises.js'))}).reSampleAudioFile(${args})
               .then(() => console.log('returned'), (e) => console.log(e.code, e.message));`;
        const child = runChild(call, { OSTREL_RESAMPLER_LOG: 'debug' });
        assert.equal(child.status, 0, child.stderr);
        assert.equal(child.stdout, message === null ? 'returned\n' : `GenericFailure ${message}\n`, api);
        const records = logRecords(child.stderr);
        const errors = records.filter((r) => r.level === 'ERROR');
        assert.deepEqual(errors, message === null ? [] : [{ level: 'ERROR', target: 'ostrel_resampler_native_velisto::helpers', message }], api);
        // A failed call logs no timing line after its error.
        assert.equal(records.some((r) => r.message?.startsWith('Time to convert the file was ')), message === null, api);
      }
    }
  });
});
