'use strict';

// WAV files built byte by byte for the tests, independently of lib/wav.js: a RIFF container from
// a list of chunks (odd bodies padded), fmt bodies of every layout, and sample signals.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const GUID_TAIL = '000000001000800000aa00389b71';

function riff(chunks, { form = 'WAVE', magic = 'RIFF', riffSize } = {}) {
  const parts = [];
  for (const [id, body, declared = body.length] of chunks) {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'latin1');
    head.writeUInt32LE(declared, 4);
    parts.push(head, body);
    if (body.length & 1) parts.push(Buffer.alloc(1));
  }
  const content = Buffer.concat(parts);
  const head = Buffer.alloc(12);
  head.write(magic, 0, 'latin1');
  head.writeUInt32LE(riffSize ?? content.length + 4, 4);
  head.write(form, 8, 'latin1');
  return Buffer.concat([head, content]);
}

// fmt body: tag 1 PCM, 3 float, 0xfffe extensible (then `subformat` is the tag in the GUID).
function fmt({ tag = 1, channels = 1, rate = 44100, bits = 16, blockAlign, subformat, mask = 0, validBits = bits, guid }) {
  const extensible = tag === 0xfffe;
  const body = Buffer.alloc(extensible ? 40 : tag === 3 ? 18 : 16);
  const align = blockAlign ?? (channels * bits) / 8;
  body.writeUInt16LE(tag, 0);
  body.writeUInt16LE(channels, 2);
  body.writeUInt32LE(rate, 4);
  body.writeUInt32LE(rate * align, 8);
  body.writeUInt16LE(align, 12);
  body.writeUInt16LE(bits, 14);
  if (extensible) {
    body.writeUInt16LE(22, 16);
    body.writeUInt16LE(validBits, 18);
    body.writeUInt32LE(mask, 20);
    Buffer.from(guid ?? subformat.toString(16).padStart(2, '0') + '00' + GUID_TAIL, 'hex').copy(body, 24);
  }
  return body;
}

// ds64 body of an RF64 file: sizes as numbers or BigInts, table entries as [id, size] pairs.
function ds64({ riffSize = 0, dataSize = 0, sampleCount = 0, table = [] }) {
  const body = Buffer.alloc(28 + 12 * table.length);
  body.writeBigUInt64LE(BigInt(riffSize), 0);
  body.writeBigUInt64LE(BigInt(dataSize), 8);
  body.writeBigUInt64LE(BigInt(sampleCount), 16);
  body.writeUInt32LE(table.length, 24);
  table.forEach(([id, size], i) => {
    body.write(id, 28 + 12 * i, 'latin1');
    body.writeBigUInt64LE(BigInt(size), 32 + 12 * i);
  });
  return body;
}

function wavFile(format, data, extraChunks = []) {
  return riff([['fmt ', fmt(format)], ...extraChunks, ['data', data]]);
}

// Interleaved sines, one frequency per channel, as Float32Array.
function sines(frames, channels, rate, amplitude = 0.5) {
  const samples = new Float32Array(frames * channels);
  for (let i = 0; i < frames; i++) {
    for (let ch = 0; ch < channels; ch++) {
      samples[i * channels + ch] = amplitude * Math.sin((2 * Math.PI * (300 + 250 * ch) * i) / rate);
    }
  }
  return samples;
}

const toI16 = (floats) => Int16Array.from(floats, (v) => Math.round(v * 32767));
const bytesOf = (typed) => Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);

let folder;
function tempPath(name) {
  if (!folder) {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-wav-test-'));
    process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  }
  return path.join(folder, name);
}

module.exports = { riff, fmt, ds64, wavFile, sines, toI16, bytesOf, tempPath };
