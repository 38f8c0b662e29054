'use strict';

// Hostile paths for the Win32 file layer: UTF-8 names beyond one code page, paths past the
// system's 260-character limit (given plain and behind \\?\), and the reserved device names as
// outputs. Each runs the file operation end to end and compares it with the Buffer operation.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DataType, reSampleAudioFile, reSampleBuffers } = require('../../../lib/index.js');
const { tempPath, signal, f32Buffer } = require('../../addon/tests/support.js');

const stereo = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 };
const input = f32Buffer(signal(2000, 2, 3));
const expected = reSampleBuffers({ argsAudioToReSample: stereo, inputBuffer: input });
const resample = (inputRawPath, outputPath) =>
  reSampleAudioFile({ argsAudioToReSample: stereo, inputRawPath, outputPath, typeOfBinData: DataType.F32 });

// A folder whose full path is longer than MAX_PATH, made piecewise below the temporary folder.
function longFolder(label) {
  let folder = tempPath(label);
  while (folder.length < 300) folder = path.join(folder, 'a-folder-of-forty-characters-0123456789');
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

describe('Windows paths', { skip: process.platform !== 'win32' && 'Win32 path handling only' }, () => {
  test('names outside any one code page, in and out', () => {
    for (const name of ['ünïcödé-名前-файл', 'emoji-🎵-𝄞', 'mixed Ελληνικά עברית']) {
      const folder = tempPath(`${name}-folder`);
      fs.mkdirSync(folder, { recursive: true });
      const inputPath = path.join(folder, `${name}.raw`);
      const outputPath = path.join(folder, `${name}-out.raw`);
      fs.writeFileSync(inputPath, input);
      assert.equal(resample(inputPath, outputPath), undefined, name);
      assert.deepEqual(fs.readFileSync(outputPath), expected, name);
    }
  });

  test('paths past 260 characters, plain and with the \\\\?\\ prefix', () => {
    const folder = longFolder('long');
    const inputPath = path.join(folder, 'in.raw');
    const outputPath = path.join(folder, 'out.raw');
    assert.ok(inputPath.length > 260);
    fs.writeFileSync(inputPath, input);
    assert.equal(resample(inputPath, outputPath), undefined);
    assert.deepEqual(fs.readFileSync(outputPath), expected);
    fs.rmSync(outputPath);
    assert.equal(resample(`\\\\?\\${inputPath}`, `\\\\?\\${outputPath}`), undefined);
    assert.deepEqual(fs.readFileSync(outputPath), expected);
  });

  test('a long relative path is made whole before the prefix', () => {
    const folder = longFolder('relative');
    const relative = path.relative(process.cwd(), path.join(folder, 'in.raw'));
    fs.writeFileSync(path.join(folder, 'in.raw'), input);
    const outputPath = path.join(folder, 'out.raw');
    assert.equal(resample(relative, outputPath), undefined);
    assert.deepEqual(fs.readFileSync(outputPath), expected);
  });

  test('a missing file in a long path is told in the system\'s words and number', () => {
    const missing = path.join(longFolder('missing'), 'none.raw');
    assert.throws(() => resample(missing, tempPath('unused.raw')),
      { code: 'GenericFailure', message: /^Can't open file: .+ \(os error [23]\)$/ });
  });

  test('NUL as output takes everything and leaves no file', () => {
    const folder = tempPath('device-names');
    fs.mkdirSync(folder, { recursive: true });
    const inputPath = path.join(folder, 'in.raw');
    fs.writeFileSync(inputPath, input);
    for (const device of ['NUL', 'nul', path.join(folder, 'NUL')]) {
      assert.equal(resample(inputPath, device), undefined, device);
    }
    assert.deepEqual(fs.readdirSync(folder), ['in.raw']);
  });

  test('NUL as input reads as an empty file', () => {
    const outputPath = tempPath('from-nul.raw');
    assert.equal(resample('NUL', outputPath), undefined);
    assert.equal(fs.statSync(outputPath).size, 0);
  });
});
