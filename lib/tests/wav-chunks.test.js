'use strict';

// The chunks around the samples: LIST/INFO and bext chunks kept by the readers and copied by the
// writers and resampleWav, the others named so that a converter can say what it left out, and the
// RIFF and RF64 sizes of files that carry them.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { Readable } = require('node:stream');
const { pipeline } = require('node:stream/promises');

const { readWav, writeWav, wavHeader, resampleWav, WavParser, WavReader, WavEncoder, WavFileWriter } = require('../wav.js');
const { checkFormat, wavHeader: internalHeader } = require('../wav-format.js');
const { riff, fmt, ds64, bytesOf, toI16, sines, tempPath } = require('./wav-fixtures.js');

const pcm16 = { tag: 1, channels: 1, rate: 48000, bits: 16 };
const samples = bytesOf(toI16(sines(480, 1, 48000)));
// An INFO list of an odd length (a padding byte follows it) and a made-up bext chunk.
const info = Buffer.from('INFOICMT\x0f\x00\x00\x00Take 3, room B\x00\x00INAM\x03\x00\x00\x00ab\x00', 'latin1');
const adtl = Buffer.from('adtllabl\x08\x00\x00\x00\x01\x00\x00\x00hi\x00\x00', 'latin1');
function bext(timeReference) {
  const body = Buffer.alloc(602);
  body.write('A description', 0, 'latin1');
  body.write('ostrel tests', 256, 'latin1');
  body.write('2027-01-02', 320, 'latin1');
  body.writeBigUInt64LE(BigInt(timeReference), 338);
  body.writeUInt16LE(1, 346);
  return body;
}
const cue = Buffer.alloc(28, 1);
const smpl = Buffer.alloc(36, 2);

// The chunk ids of a file in order, with their declared sizes, read loosely from its bytes.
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

describe('reading the chunks around the samples', () => {
  const file = riff([['JUNK', Buffer.alloc(28)], ['fmt ', fmt(pcm16)], ['LIST', info], ['cue ', cue], ['fact', Buffer.alloc(4)],
    ['data', samples], ['LIST', adtl], ['smpl', smpl], ['bext', bext(7)], ['cue ', cue], ['PAD ', Buffer.alloc(3)]]);

  test('LIST/INFO and bext are kept in their order, before and after the data, as views of the input; the others named once', () => {
    const wav = readWav(file);
    assert.deepEqual(texts(wav.chunks), [['LIST', info.toString('latin1')], ['bext', bext(7).toString('latin1')]]);
    assert.deepEqual(wav.chunks.map(({ afterData }) => afterData), [false, true]);
    for (const { bytes } of wav.chunks) assert.equal(bytes.buffer, file.buffer);
    assert.deepEqual(wav.otherChunks, ['cue ', 'LIST', 'smpl']);
    assert.deepEqual(wav.warnings, []);
    assert.deepEqual(wav.data, samples);
  });

  test('in pieces of one byte, the same chunks and names', () => {
    const parser = new WavParser();
    for (let at = 0; at < file.length; at++) parser.push(file.subarray(at, at + 1));
    const { chunks, otherChunks } = parser.end();
    assert.deepEqual(chunks.map(({ id, bytes, afterData }) => [id, Buffer.from(bytes), afterData]),
      readWav(file).chunks.map(({ id, bytes, afterData }) => [id, Buffer.from(bytes), afterData]));
    assert.deepEqual(otherChunks, ['cue ', 'LIST', 'smpl']);
  });

  test('WavReader: the chunks before the data at its header event, all of them at its end', async () => {
    const reader = new WavReader();
    let atHeader = null;
    reader.on('header', () => { atHeader = texts(reader.chunks); });
    const pieces = Array.from({ length: Math.ceil(file.length / 16) }, (_, i) => file.subarray(16 * i, 16 * i + 16));
    await pipeline(Readable.from(pieces), reader, async (source) => { for await (const piece of source) void piece; });
    assert.deepEqual(atHeader, [['LIST', info.toString('latin1')]]);
    assert.deepEqual(reader.chunks.map(({ id }) => id), ['LIST', 'bext']);
    assert.deepEqual(reader.otherChunks, ['cue ', 'LIST', 'smpl']);
  });

  const leftOut = [
    ['a LIST after the data cut short by the end of the input', riff([['fmt ', fmt(pcm16)], ['data', samples]]).length,
      Buffer.concat([riff([['fmt ', fmt(pcm16)], ['data', samples]]), Buffer.from('LIST\x20\x00\x00\x00INFOab', 'latin1')]),
      "the 'LIST' chunk after the data is cut short (6 of 32 bytes) and left out"],
    ['a bext chunk past the 16 MiB of metadata kept', null,
      riff([['fmt ', fmt(pcm16)], ['bext', Buffer.alloc((16 << 20) + 1)], ['data', samples]]),
      "the 'bext' chunk (16777217 bytes) is left out: the metadata kept of a file is at most 16777216 bytes"],
  ];
  for (const [name, , input, message] of leftOut) {
    test(`${name}: a WAV_CHUNK_LEFT_OUT warning, the samples read`, () => {
      const wav = readWav(input);
      assert.deepEqual(wav.chunks, []);
      assert.deepEqual(wav.warnings, [{ code: 'WAV_CHUNK_LEFT_OUT', message, id: message.match(/'(\w+)'/)[1] }]);
      assert.deepEqual(wav.data, samples);
    });
  }

  test('after the data, reading stops quietly at bytes that are no chunk; an odd data chunk without its padding byte is allowed for', () => {
    const odd = Buffer.from([1, 2, 3]);
    const noPadding = Buffer.concat([riff([['fmt ', fmt({ ...pcm16, bits: 8 })], ['data', odd]]).subarray(0, -1),
      Buffer.from('LIST\x06\x00\x00\x00INFOab', 'latin1'), Buffer.from([0x00, 0x01, 0xff, 0xfe, 9, 9, 9, 9, 9])]);
    const wav = readWav(noPadding);
    assert.deepEqual(texts(wav.chunks), [['LIST', 'INFOab']]);
    assert.deepEqual(wav.warnings, []);
    assert.deepEqual(wav.data, odd);
  });

  test('a second data chunk of unknown size after the data runs to the end: nothing after it is read', () => {
    const input = riff([['fmt ', fmt(pcm16)], ['data', samples], ['data', Buffer.alloc(6), 0xffffffff], ['LIST', info]]);
    const wav = readWav(input);
    assert.deepEqual(wav.chunks, []);
    assert.deepEqual(wav.data, samples);
  });

  test('at most 64 other ids are named', () => {
    const many = Array.from({ length: 70 }, (_, i) => [`x${String(i).padStart(3, '0')}`, Buffer.alloc(1)]);
    const wav = readWav(riff([['fmt ', fmt(pcm16)], ...many, ['data', samples]]));
    assert.deepEqual(wav.otherChunks, many.slice(0, 64).map(([id]) => id));
  });

  test('an RF64 file: a LIST whose size is in the ds64 table is kept', () => {
    const input = riff([['ds64', ds64({ dataSize: samples.length, table: [['LIST', info.length]] })], ['fmt ', fmt(pcm16)],
      ['LIST', info, 0xffffffff], ['data', samples, 0xffffffff]], { magic: 'RF64', riffSize: 0xffffffff });
    const wav = readWav(input);
    assert.equal(wav.container, 'RF64');
    assert.deepEqual(texts(wav.chunks), [['LIST', info.toString('latin1')]]);
  });
});

describe('writing chunks', () => {
  const format = { encoding: 'i16', sampleRate: 48000, channels: 1 };
  const chunks = [{ id: 'LIST', bytes: info }, { id: 'bext', bytes: bext(0) }];

  test('writeWav copies them byte for byte before the data, odd ones padded, the RIFF size exact', () => {
    const odd = samples.subarray(0, 0);
    for (const data of [samples, odd]) {
      const file = writeWav(format, data, { chunks });
      assert.deepEqual(layout(file), ['fmt ', 'LIST', 'bext', 'data']);
      assert.equal(file.readUInt32LE(4) + 8, file.length);
      assert.equal(file.indexOf(info), 44);
      assert.equal(file[44 + info.length], 0);
      const wav = readWav(file);
      assert.deepEqual(texts(wav.chunks), texts(chunks));
      assert.deepEqual(wav.data, data);
    }
  });

  test('an RF64 header counts them in its sizes; one with room for RF64 has the same length whatever the size', () => {
    const dataBytes = 5 * 2 ** 30 + 1;
    const header = wavHeader(format, dataBytes, { chunks });
    assert.equal(header.toString('latin1', 0, 4), 'RF64');
    assert.equal(header.readBigUInt64LE(20), BigInt(header.length - 8 + dataBytes + 1));
    // RF64 and ds64 (48), fmt (24), then the LIST chunk's header.
    assert.equal(header.indexOf(info), 80);
    assert.deepEqual(layout(header), ['ds64', 'fmt ', 'LIST', 'bext', 'data']);
    const checked = checkFormat(format);
    const reserved = [null, 10, dataBytes, 2 ** 32].map((size) => internalHeader(checked, size, { reserve: true, chunks, trailingBytes: 50 }));
    assert.deepEqual(new Set(reserved.map((bytes) => bytes.length)).size, 1);
    assert.equal(reserved[1].readUInt32LE(4), reserved[1].length - 8 + 10 + 50);
  });

  const refused = [
    [[{ id: 'data', bytes: Buffer.alloc(2) }], "chunks[0].id 'data' is a chunk the writer makes itself"],
    [[{ id: 'LIS', bytes: Buffer.alloc(2) }], 'chunks[0].id must be four printable ASCII characters, not "LIS"'],
    [[chunks[0], { id: 'bext', bytes: 'text' }], 'chunks[1].bytes must be a Buffer or a typed array'],
    [{ id: 'LIST' }, 'chunks must be an array of { id, bytes }'],
  ];
  for (const [given, message] of refused) {
    test(`refused: ${message}`, () => {
      assert.throws(() => writeWav(format, samples, { chunks: given }), { name: 'WavError', code: 'WAV_INVALID_ARGUMENT', message });
    });
  }

  test('WavFileWriter and WavEncoder write them before the data', async () => {
    const path = tempPath('chunks-writer.wav');
    await pipeline(Readable.from([samples]), new WavFileWriter(path, format, { chunks }));
    const written = fs.readFileSync(path);
    assert.deepEqual(layout(written), ['JUNK', 'fmt ', 'LIST', 'bext', 'data']);
    assert.equal(written.readUInt32LE(4) + 8, written.length);
    assert.deepEqual(texts(readWav(written).chunks), texts(chunks));
    const encoded = [];
    await pipeline(Readable.from([samples]), new WavEncoder(format, { chunks }), async (source) => { for await (const piece of source) encoded.push(piece); });
    assert.deepEqual(texts(readWav(Buffer.concat(encoded)).chunks), texts(chunks));
  });
});

describe('resampleWav and the chunks of its input', () => {
  test('LIST/INFO and bext copied before the data, in their order, the others named in one warning', () => {
    const input = riff([['fmt ', fmt(pcm16)], ['cue ', cue], ['LIST', info], ['data', samples], ['LIST', adtl], ['bext', bext(0)], ['smpl', smpl]]);
    const { wav, warnings } = resampleWav(input, 44100);
    assert.deepEqual(layout(wav), ['fmt ', 'LIST', 'bext', 'data']);
    assert.equal(wav.readUInt32LE(4) + 8, wav.length);
    assert.deepEqual(texts(readWav(wav).chunks), [['LIST', info.toString('latin1')], ['bext', bext(0).toString('latin1')]]);
    assert.deepEqual(warnings, [{
      code: 'WAV_CHUNK_DROPPED',
      message: "dropped the 'cue ', 'LIST' (not INFO) and 'smpl' chunks: only LIST/INFO and bext chunks are copied, " +
        'as others may hold sample positions at the old rate',
      ids: ['cue ', 'LIST', 'smpl'],
    }]);
  });

  test('no warning when nothing is left out', () => {
    const { warnings } = resampleWav(riff([['fmt ', fmt(pcm16)], ['LIST', info], ['data', samples]]), 44100);
    assert.deepEqual(warnings, []);
  });

  // The TimeReference counts samples since midnight: the same time of day at the new rate.
  const times = [
    [48000 * 3600, 48000, 44100, 44100n * 3600n],
    [1, 48000, 44100, 1n],
    [2n ** 63n, 8000, 768000, 2n ** 64n - 1n],
    [12345, 48000, 48000, 12345n],
  ];
  for (const [reference, from, to, expected] of times) {
    test(`bext TimeReference ${reference} at ${from} Hz is ${expected} at ${to} Hz, the rest of the chunk as it was`, () => {
      const input = riff([['fmt ', fmt({ ...pcm16, rate: from })], ['bext', bext(reference)], ['data', samples]]);
      const [copied] = readWav(resampleWav(input, to).wav).chunks;
      assert.equal(copied.bytes.readBigUInt64LE(338), expected);
      const rest = Buffer.from(copied.bytes);
      rest.writeBigUInt64LE(BigInt(reference), 338);
      assert.deepEqual(rest, bext(reference));
    });
  }
});
