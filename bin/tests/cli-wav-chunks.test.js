'use strict';

// The chunks around the samples through the command line: LIST/INFO and bext copied (those after
// the input's data appended after the output's in a file, left out with a warning on a pipe), the
// others named in a warning, the sizes exact.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { readWav } = require('../../lib/wav.js');
const { riff, fmt, ds64, bytesOf, toI16, sines, tempPath } = require('../../lib/tests/wav-fixtures.js');

const CLI = path.join(__dirname, '..', 'ostrel-resample.js');
const hasSox = spawnSync('sox', ['--version']).status === 0;

const info = Buffer.from('INFOICMT\x0f\x00\x00\x00Take 3, room B\x00\x00INAM\x03\x00\x00\x00ab\x00', 'latin1');
function bext(timeReference) {
  const body = Buffer.alloc(602);
  body.write('A description', 0, 'latin1');
  body.writeBigUInt64LE(BigInt(timeReference), 338);
  return body;
}
const cue = Buffer.alloc(28, 1);
const smpl = Buffer.alloc(36, 2);
const DROPPED = "only LIST/INFO and bext chunks are copied, as others may hold sample positions at the old rate";

let counter = 0;
const temp = (name) => tempPath(`chunks-${counter++}-${name}`);

// The fmt body and samples of a tone: made by sox where it is installed, as users' files are.
function tone(rate, bits) {
  if (hasSox) {
    const file = temp('sox.wav');
    const made = spawnSync('sox', ['-n', '-r', String(rate), '-c', '1', '-b', String(bits), '-e', bits === 8 ? 'unsigned-integer' : 'signed-integer',
      file, 'synth', '0.0501', 'sine', '440', 'vol', '0.5']);
    assert.equal(made.status, 0, made.stderr.toString());
    const bytes = fs.readFileSync(file);
    const wav = readWav(bytes);
    return { fmtBody: bytes.subarray(20, 20 + bytes.readUInt32LE(16)), data: wav.data };
  }
  const data = bits === 8 ? Buffer.from(toI16(sines(rate / 20 + 1, 1, rate)).map((v) => (v >> 8) + 128)) : bytesOf(toI16(sines(rate / 20, 1, rate)));
  return { fmtBody: fmt({ rate, bits }), data };
}

// The chunk ids of a file in order, read from its bytes.
function layout(file) {
  const ids = [];
  for (let at = 12; at + 8 <= file.length;) {
    const size = file.readUInt32LE(at + 4);
    ids.push(file.toString('latin1', at, at + 4));
    at += 8 + (size === 0xffffffff ? file.length : size + (size % 2));
  }
  return ids;
}
const texts = (chunks) => chunks.map(({ id, bytes }) => [id, Buffer.from(bytes).toString('latin1')]);

function cli(args, options = {}) {
  return spawnSync(process.execPath, [CLI, ...args], { encoding: 'utf8', ...options });
}

describe('the chunks of a WAV input', () => {
  const { fmtBody, data } = tone(48000, 16);
  const input = riff([['fmt ', fmtBody], ['LIST', info], ['cue ', cue], ['bext', bext(48000 * 60)], ['data', data], ['smpl', smpl]]);

  test('converted in place: LIST/INFO and bext kept before the data, the bext time at the new rate, cue and smpl named', () => {
    const file = temp('in-place.wav');
    fs.writeFileSync(file, input);
    const run = cli([file, file, '--to', '44100']);
    assert.deepEqual({ status: run.status, stderr: run.stderr },
      { status: 0, stderr: `ostrel-resample: warning: '${file}': dropped the 'cue ' and 'smpl' chunks: ${DROPPED}\n` });
    const output = fs.readFileSync(file);
    assert.deepEqual(layout(output), ['JUNK', 'fmt ', 'LIST', 'bext', 'data']);
    assert.equal(output.readUInt32LE(4) + 8, output.length);
    const wav = readWav(output);
    assert.deepEqual(texts(wav.chunks), [['LIST', info.toString('latin1')], ['bext', bext(44100 * 60).toString('latin1')]]);
    assert.equal(wav.format.sampleRate, 44100);
  });

  test('an RF64 input: its LIST/INFO (sized in the ds64 table) and bext copied into a RIFF output', () => {
    const file = temp('rf64.wav');
    fs.writeFileSync(file, riff([['ds64', ds64({ dataSize: data.length, table: [['LIST', info.length]] })], ['fmt ', fmtBody],
      ['LIST', info, 0xffffffff], ['data', data, 0xffffffff], ['bext', bext(0)]], { magic: 'RF64', riffSize: 0xffffffff }));
    const output = temp('rf64-out.wav');
    const run = cli([file, output, '--to', '44100']);
    assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: '' });
    const bytes = fs.readFileSync(output);
    assert.deepEqual(layout(bytes), ['JUNK', 'fmt ', 'LIST', 'data', 'bext']);
    assert.equal(bytes.readUInt32LE(4) + 8, bytes.length);
    assert.deepEqual(texts(readWav(bytes).chunks), [['LIST', info.toString('latin1')], ['bext', bext(0).toString('latin1')]]);
  });

  test('with nothing to leave out, no warning', () => {
    const file = temp('quiet.wav');
    fs.writeFileSync(file, riff([['fmt ', fmtBody], ['LIST', info], ['data', data]]));
    const run = cli([file, temp('quiet-out.wav'), '--to', '44100']);
    assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: '' });
  });
});

describe('chunks after the data', () => {
  // 8-bit mono of an odd length, so that both data chunks end in a padding byte.
  const { fmtBody, data } = tone(8000, 8);
  const odd = data.length % 2 === 1 ? data : data.subarray(1);
  const input = riff([['fmt ', fmtBody], ['data', odd], ['LIST', info], ['bext', bext(0)]]);
  const inputFile = temp('after.wav');
  fs.writeFileSync(inputFile, input);

  test('to a file: appended after the output\'s data and its padding byte, in their order, the RIFF size counting them', () => {
    const output = temp('after-out.wav');
    const run = cli([inputFile, output, '--to', '11000']);
    assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: '' });
    const bytes = fs.readFileSync(output);
    assert.deepEqual(layout(bytes), ['JUNK', 'fmt ', 'data', 'LIST', 'bext']);
    assert.equal(bytes.readUInt32LE(4) + 8, bytes.length);
    const wav = readWav(bytes);
    assert.equal(wav.data.length % 2, 1);
    assert.equal(bytes[wav.dataOffset + wav.data.length], 0);
    assert.deepEqual(texts(wav.chunks), [['LIST', info.toString('latin1')], ['bext', bext(0).toString('latin1')]]);
    if (hasSox) {
      const raw = spawnSync('sox', [output, '-t', 'raw', '-']);
      assert.equal(raw.status, 0, raw.stderr.toString());
      assert.deepEqual(raw.stdout, wav.data);
    }
  });

  test('to a pipe: those before the data copied, those after it left out with a warning that names them',
    { skip: process.platform === 'win32' && 'runs the tool in a bash pipeline' }, () => {
    const file = temp('both.wav');
    fs.writeFileSync(file, riff([['fmt ', fmtBody], ['bext', bext(0)], ['data', odd], ['LIST', info], ['cue ', cue]]));
    const run = spawnSync('bash', ['-c', '"$NODE" "$CLI" - - --to 11000 < "$1" | cat', 'bash', file],
      { encoding: 'buffer', env: { ...process.env, NODE: process.execPath, CLI } });
    assert.equal(run.status, 0);
    assert.equal(run.stderr.toString(),
      `ostrel-resample: warning: standard input: dropped the 'cue ' chunk: ${DROPPED}\n` +
      "ostrel-resample: warning: standard input: dropped the 'LIST' (INFO) chunk after the data: the output cannot be rewound, " +
      'so only the chunks before the samples are copied\n');
    const wav = readWav(run.stdout);
    assert.equal(wav.declaredDataBytes, null);
    assert.deepEqual(texts(wav.chunks), [['bext', bext(0).toString('latin1')]]);
    assert.deepEqual(layout(run.stdout), ['fmt ', 'bext', 'data']);
  });
});
