'use strict';

// The command line on inputs whose sizes say too little or that hold nothing: samples past a data
// size of 0 are resampled with a warning, an empty input is named as such, and samples that
// resample to none do not replace an output unless --allow-empty asks for it.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { readWav } = require('../../lib/wav.js');
const { riff, fmt, wavFile, sines, toI16, bytesOf, tempPath } = require('../../lib/tests/wav-fixtures.js');

const CLI = path.join(__dirname, '..', 'ostrel-resample.js');

function cli(args, options = {}) {
  const run = spawnSync(process.execPath, [CLI, ...args], { encoding: 'utf8', ...options });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

let counter = 0;
function writeTemp(name, bytes) {
  const file = tempPath(`sizes-${counter++}-${name}`);
  fs.writeFileSync(file, bytes);
  return file;
}

describe('a data chunk that claims 0 bytes over 2 s of samples', () => {
  test('converted in place: the 2 s are resampled, with a warning', () => {
    const samples = bytesOf(toI16(sines(16000, 1, 8000)));
    // What a recorder killed before it wrote its sizes leaves: both sizes 0.
    const file = writeTemp('recorder.wav', riff([['fmt ', fmt({ rate: 8000 })], ['data', samples, 0]], { riffSize: 0 }));
    const run = cli([file, file, '--to', '16000']);
    assert.deepEqual(run, {
      status: 0,
      stdout: '',
      stderr: `ostrel-resample: warning: '${file}': data chunk claims 0 bytes, but 32000 more follow it and are not a chunk; reading all 32000\n`,
    });
    const output = readWav(fs.readFileSync(file));
    assert.deepEqual([output.format.sampleRate, output.frames, output.declaredDataBytes, output.warnings], [16000, 32000, 64000, []]);
  });
});

describe('an input that resamples to no samples', () => {
  const oneFrame = wavFile({ rate: 48000 }, Buffer.from([0x34, 0x12]));
  const rawOneFrame = Buffer.from([0x34, 0x12]);
  const rawArgs = ['--from', '48000', '--channels', '1', '--type', 'i16'];
  const refusal = (shown) => `ostrel-resample: ${shown}: 1 frame at 48000 Hz resamples to no frames at 8000 Hz; ` +
    'not writing an empty output (--allow-empty writes it)\n';
  // [name, input bytes, extra arguments, whether the output is the input]
  const cases = [
    ['a WAV of 1 frame, in place', oneFrame, [], true],
    ['a WAV of 1 frame, over another file', oneFrame, [], false],
    ['raw PCM of 1 frame, in place', rawOneFrame, rawArgs, true],
  ];
  for (const [name, bytes, args, inPlace] of cases) {
    test(`${name}: refused with status 1, the output left as it was`, () => {
      const input = writeTemp('one-frame', bytes);
      const output = inPlace ? input : writeTemp('existing.wav', Buffer.from('kept'));
      const before = fs.readFileSync(output);
      assert.deepEqual(cli([input, output, '--to', '8000', ...args]), { status: 1, stdout: '', stderr: refusal(`'${input}'`) });
      assert.deepEqual(fs.readFileSync(output), before);
      assert.deepEqual(fs.readdirSync(path.dirname(output)).filter((entry) => entry.endsWith('.tmp')), []);
    });

    test(`${name}: written empty with --allow-empty`, () => {
      const input = writeTemp('one-frame', bytes);
      const output = inPlace ? input : writeTemp('existing.wav', Buffer.from('kept'));
      assert.deepEqual(cli([input, output, '--to', '8000', '--allow-empty', ...args]), { status: 0, stdout: '', stderr: '' });
      const written = fs.readFileSync(output);
      if (args.length === 0) assert.deepEqual([readWav(written).frames, readWav(written).format.sampleRate], [0, 8000]);
      else assert.equal(written.length, 0);
    });
  }

  test('from the standard input to the standard output, refused', () => {
    assert.deepEqual(cli(['-', '-', '--to', '8000', ...rawArgs], { input: rawOneFrame }), { status: 1, stdout: '', stderr: refusal('standard input') });
  });

  test('a WAV whose sizes are 0 with nothing after them is empty to empty, and written', () => {
    const input = writeTemp('header-only.wav', wavFile({ rate: 48000 }, Buffer.alloc(0)));
    const output = tempPath(`sizes-${counter++}-header-only-out.wav`);
    assert.deepEqual(cli([input, output, '--to', '8000']), { status: 0, stdout: '', stderr: '' });
    assert.equal(readWav(fs.readFileSync(output)).frames, 0);
  });
});

describe('an empty input', () => {
  test('a file is named as empty, status 1, no output', () => {
    const input = writeTemp('empty.wav', Buffer.alloc(0));
    const output = tempPath(`sizes-${counter++}-empty-out.wav`);
    assert.deepEqual(cli([input, output, '--to', '8000']), { status: 1, stdout: '', stderr: `ostrel-resample: '${input}' is empty\n` });
    assert.ok(!fs.existsSync(output));
  });

  test('the standard input is named as empty', () => {
    assert.deepEqual(cli(['-', '-', '--to', '8000'], { input: '' }), { status: 1, stdout: '', stderr: 'ostrel-resample: standard input is empty\n' });
  });
});
