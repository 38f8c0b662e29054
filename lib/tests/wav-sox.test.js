'use strict';

// WAV files as sox makes and reads them, the way users' files are made: every format sox writes
// is read here and compared with what sox itself says of it (soxi) and gives of it (sox to raw),
// and every format written here is read by sox.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { Readable } = require('node:stream');
const { pipeline } = require('node:stream/promises');

const { readWav, writeWav, WavFileWriter } = require('../wav.js');
const { tempPath } = require('./wav-fixtures.js');

const hasSox = spawnSync('sox', ['--version']).status === 0;

function run(command, args) {
  const result = spawnSync(command, args, { maxBuffer: 64 << 20 });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// soxi's view of a file: the fields compared with the reader's.
function soxi(file) {
  const text = run('soxi', [file]).toString();
  const field = (name) => text.match(new RegExp(`^${name}\\s*: (.*)$`, 'm'))[1];
  return {
    sampleRate: Number(field('Sample Rate')),
    channels: Number(field('Channels')),
    frames: Number(field('Duration').match(/= (\d+) samples/)[1]),
    encoding: field('Sample Encoding'),
  };
}

const soxRaw = (file) => run('sox', [file, '-t', 'raw', '-']);

// [encoding, sox's options, soxi's name of the encoding]
const encodings = [
  ['u8', ['-b', '8', '-e', 'unsigned-integer'], '8-bit Unsigned Integer PCM'],
  ['i16', ['-b', '16', '-e', 'signed-integer'], '16-bit Signed Integer PCM'],
  ['i24', ['-b', '24', '-e', 'signed-integer'], '24-bit Signed Integer PCM'],
  ['i32', ['-b', '32', '-e', 'signed-integer'], '32-bit Signed Integer PCM'],
  ['f32', ['-b', '32', '-e', 'floating-point'], '32-bit Floating Point PCM'],
  ['f64', ['-b', '64', '-e', 'floating-point'], '64-bit Floating Point PCM'],
];
const bits = { u8: 8, i16: 16, i24: 24, i32: 32, f32: 32, f64: 64 };
const rates = [44100, 96000, 192000];
// sox writes WAVE_FORMAT_EXTENSIBLE for integer PCM of more than 2 channels or 16 bits, with the
// usual mask of its channel count; float always in a plain fmt chunk.
const SOX_MASKS = { 1: 0x4, 2: 0x3, 6: 0x3f };
const soxExtensible = (encoding, channels) =>
  (encoding[0] !== 'f' && (channels > 2 || bits[encoding] > 16) ? { validBits: bits[encoding], channelMask: SOX_MASKS[channels] } : null);

let counter = 0;

describe('WAV files made by sox', { skip: hasSox ? false : 'sox is not installed' }, () => {
  for (const [encoding, options, soxName] of encodings) {
    for (const sampleRate of rates) {
      for (const channels of [1, 2, 6]) {
        test(`${encoding}, ${sampleRate} Hz, ${channels} channel(s)`, () => {
          const file = tempPath(`sox-${counter++}.wav`);
          run('sox', ['-n', '-r', String(sampleRate), '-c', String(channels), ...options, file, 'synth', '0.02', 'sine', '440', 'gain', '-3']);
          const result = readWav(fs.readFileSync(file));
          assert.deepEqual(result.format, { encoding, sampleRate, channels, extensible: soxExtensible(encoding, channels) });
          assert.deepEqual(soxi(file), { sampleRate, channels, frames: result.frames, encoding: soxName });
          assert.deepEqual(result.warnings, []);
          assert.ok(result.data.equals(soxRaw(file)), 'the samples are those sox gives as raw');
        });
      }
    }
  }
});

describe('WAV files read by sox', { skip: hasSox ? false : 'sox is not installed' }, () => {
  // A 300 Hz tone of `frames` frames in each channel, as little-endian bytes of the encoding.
  function tone(encoding, channels, frames) {
    const view = new DataView(new ArrayBuffer(frames * channels * bits[encoding] / 8));
    const size = bits[encoding] / 8;
    for (let i = 0; i < frames * channels; i++) {
      const s = 0.7 * Math.sin((2 * Math.PI * 300 * Math.floor(i / channels)) / 8000);
      const at = i * size;
      if (encoding === 'u8') view.setUint8(at, Math.round(128 + 127 * s));
      if (encoding === 'i16') view.setInt16(at, Math.round(32767 * s), true);
      if (encoding === 'i24') { const v = Math.round(8388607 * s); view.setUint16(at, v & 0xffff, true); view.setInt8(at + 2, v >> 16); }
      if (encoding === 'i32') view.setInt32(at, Math.round(2147483647 * s), true);
      if (encoding === 'f32') view.setFloat32(at, s, true);
      if (encoding === 'f64') view.setFloat64(at, s, true);
    }
    return Buffer.from(view.buffer);
  }

  // sox carries samples as 32-bit integers: floats come back from it within a step of those.
  const FLOAT_TOLERANCE = { f32: 2 ** -24, f64: 2 ** -30 };
  function assertSameFloats(encoding, actual, expected) {
    const read = (bytes, i) => (encoding === 'f32' ? bytes.readFloatLE(4 * i) : bytes.readDoubleLE(8 * i));
    assert.equal(actual.length, expected.length);
    for (let i = 0; i < expected.length / (bits[encoding] / 8); i++) {
      const error = Math.abs(read(actual, i) - read(expected, i));
      assert.ok(error <= FLOAT_TOLERANCE[encoding], `sample ${i} comes back ${error} off`);
    }
  }

  const check = (file, format, data, soxName) => {
    const frames = data.length / (format.channels * bits[format.encoding] / 8);
    assert.deepEqual(soxi(file), { sampleRate: format.sampleRate, channels: format.channels, frames, encoding: soxName });
    if (format.encoding[0] === 'f') assertSameFloats(format.encoding, soxRaw(file), data);
    else assert.ok(soxRaw(file).equals(data), 'sox gives back the samples');
  };

  for (const [encoding, , soxName] of encodings) {
    for (const sampleRate of rates) {
      for (const extensible of [null, { channelMask: 0x3f }]) {
        const channels = extensible ? 6 : 2;
        test(`writeWav: ${encoding}, ${sampleRate} Hz, ${extensible ? 'extensible, 6 channels' : 'plain, 2 channels'}`, () => {
          const format = { encoding, sampleRate, channels, extensible };
          const data = tone(encoding, channels, 101);
          const file = tempPath(`written-${counter++}.wav`);
          fs.writeFileSync(file, writeWav(format, data));
          check(file, format, data, soxName);
        });
      }
    }

    test(`WavFileWriter: ${encoding}, the sizes filled in past the room kept for RF64`, async () => {
      const format = { encoding, sampleRate: 96000, channels: 1 };
      const data = tone(encoding, 1, 333);
      const file = tempPath(`streamed-${counter++}.wav`);
      await pipeline(Readable.from([data.subarray(0, 100), data.subarray(100)]), new WavFileWriter(file, format));
      check(file, format, data, soxName);
    });
  }
});
