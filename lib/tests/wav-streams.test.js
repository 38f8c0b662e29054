'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');

const { readWav, writeWav, WavParser, WavReader, WavEncoder, WavFileWriter } = require('../wav.js');
const { wavHeader, checkFormat } = require('../wav-format.js');
const { riff, fmt, ds64, wavFile, tempPath } = require('./wav-fixtures.js');

const pcm16 = { tag: 1, channels: 2, rate: 44100, bits: 16 };
const frames = (count, frameBytes) => Buffer.from(Array.from({ length: count * frameBytes }, (_, i) => (i * 7 + 1) & 0xff));
const GiB = 2 ** 30;

// What a reader makes of an input: its error's code and message, or all that it gives.
function outcome(read) {
  try {
    return read();
  } catch (error) {
    if (!error.code) throw error;
    return { code: error.code, message: error.message };
  }
}

const wholeOutcome = (bytes) => outcome(() => {
  const { format, container, data, declaredDataBytes, dataChunkBytes, dataOffset, warnings } = readWav(bytes);
  return { format, container, data: Buffer.from(data), declaredDataBytes, dataChunkBytes, dataOffset, warnings };
});

const piecesOutcome = (bytes, sizes) => outcome(() => {
  const parser = new WavParser();
  const data = [];
  for (let at = 0, i = 0; at < bytes.length; i++) {
    const size = sizes(i);
    for (const piece of parser.push(bytes.subarray(at, at + size))) data.push(Buffer.from(piece));
    at += size;
  }
  const { header, warnings, dataChunkBytes } = parser.end();
  const { format, container, declaredDataBytes, dataOffset } = header;
  return { format, container, data: Buffer.concat(data), declaredDataBytes, dataChunkBytes, dataOffset, warnings };
});

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

const rf64 = (chunks) => riff(chunks, { magic: 'RF64', riffSize: 0xffffffff });
const inputs = [
  ['16-bit stereo', wavFile(pcm16, frames(50, 4))],
  ['24-bit extensible with chunks around the data', riff([['JUNK', Buffer.alloc(7)],
    ['fmt ', fmt({ tag: 0xfffe, subformat: 1, channels: 3, bits: 24, mask: 7 })], ['LIST', Buffer.alloc(30)], ['data', frames(21, 9)], ['id3 ', Buffer.alloc(9)]])],
  ['64-bit float', wavFile({ tag: 3, channels: 1, bits: 64, rate: 96000 }, frames(9, 8))],
  ['a truncated data chunk', riff([['fmt ', fmt(pcm16)], ['data', frames(10, 4).subarray(0, 37), 400]])],
  ['an unknown data size', riff([['fmt ', fmt({ bits: 8 })], ['data', frames(33, 1), 0xffffffff]])],
  ['a data chunk ending in a partial frame', riff([['fmt ', fmt(pcm16)], ['data', frames(3, 4).subarray(0, 11)], ['LIST', Buffer.alloc(5)]])],
  ['RF64 claiming 5 GiB', rf64([['ds64', ds64({ dataSize: 5 * GiB })], ['fmt ', fmt(pcm16)], ['data', frames(8, 4), 0xffffffff]])],
  ['RF64 with a table', rf64([['ds64', ds64({ dataSize: 12, table: [['big1', 3]] })], ['big1', Buffer.alloc(3), 0xffffffff],
    ['fmt ', fmt(pcm16)], ['data', frames(5, 4), 0xffffffff]])],
  ['an empty data chunk', riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0)]])],
  ['a data size of 0 over samples', riff([['fmt ', fmt(pcm16)], ['data', frames(40, 4), 0]])],
  ['a data size short of samples ending in a partial frame', riff([['fmt ', fmt({ tag: 1, channels: 3, bits: 24 })], ['data', frames(20, 9).subarray(0, 170), 9]])],
  ['an odd data size without its padding byte before a chunk', Buffer.concat([riff([['fmt ', fmt({ bits: 8 })], ['data', Buffer.alloc(0), 5]]),
    frames(5, 1), Buffer.from('LIST\x02\x00\x00\x00ab', 'latin1')])],
  ['a data size of 0 and a few bytes after it', riff([['fmt ', fmt(pcm16)], ['data', frames(1, 4), 0]])],
  ['RF64 with a ds64 data size of 0 over samples', rf64([['ds64', ds64({})], ['fmt ', fmt(pcm16)], ['data', frames(9, 4), 0xffffffff]])],
  ['RF64 with a ds64 data size of 2^63', rf64([['ds64', ds64({ dataSize: 2n ** 63n })], ['fmt ', fmt(pcm16)], ['data', frames(9, 4), 0xffffffff]])],
  ['an unsupported format', wavFile({ tag: 7, bits: 8 }, frames(4, 1))],
  ['data before fmt', riff([['data', frames(2, 4)], ['fmt ', fmt(pcm16)]])],
  ['a file cut inside fmt', wavFile(pcm16, frames(2, 4)).subarray(0, 27)],
  ['a file cut inside a chunk header', wavFile(pcm16, frames(2, 4)).subarray(0, 39)],
  ['a chunk that runs past the end', riff([['fmt ', fmt(pcm16)], ['LIST', Buffer.alloc(10), 1000]])],
  ['no data chunk', riff([['fmt ', fmt(pcm16)], ['odd ', Buffer.alloc(3)]])],
  ['a short header', Buffer.from('RIFF\0\0\0', 'latin1')],
  ['two bytes of another magic', Buffer.from('MZ', 'latin1')],
  ['RIFX', riff([], { magic: 'RIFX' })],
];

describe('WavParser fed in pieces gives what readWav gives', () => {
  for (const [name, bytes] of inputs) {
    test(name, () => {
      const expected = wholeOutcome(bytes);
      assert.deepEqual(piecesOutcome(bytes, () => 1), expected, 'byte by byte');
      for (let seed = 1; seed <= 20; seed++) {
        const next = random(seed);
        assert.deepEqual(piecesOutcome(bytes, () => 1 + Math.floor(next() * 24)), expected, `pieces of seed ${seed}`);
      }
    });
  }

  test('a failed parser keeps failing with the same error', () => {
    const parser = new WavParser();
    assert.throws(() => parser.push(Buffer.from('OggS')), { code: 'WAV_INVALID', message: 'not a RIFF file' });
    assert.throws(() => parser.push(Buffer.from('RIFF')), { code: 'WAV_INVALID', message: 'not a RIFF file' });
    assert.throws(() => parser.end(), { code: 'WAV_INVALID', message: 'not a RIFF file' });
  });

  test('gives the samples as views of the pieces it is given', () => {
    const bytes = wavFile(pcm16, frames(8, 4));
    const parser = new WavParser();
    assert.deepEqual(parser.push(bytes.subarray(0, 40)), []);
    assert.equal(parser.header, null);
    const [piece] = parser.push(bytes.subarray(40, 50));
    assert.equal(parser.header.dataOffset, 44);
    assert.deepEqual([piece.buffer, piece.byteOffset, piece.length], [bytes.buffer, bytes.byteOffset + 44, 4]);
  });
});

async function collect(readable) {
  const pieces = [];
  for await (const piece of readable) pieces.push(piece);
  return Buffer.concat(pieces);
}

describe('WavReader', () => {
  test('emits the header before the samples, then the samples of the data chunk, as readWav has them', async () => {
    const bytes = riff([['fmt ', fmt({ tag: 3, channels: 2, bits: 32, rate: 48000 })], ['data', frames(300, 8)], ['LIST', Buffer.alloc(100)]]);
    const reader = new WavReader();
    const events = [];
    reader.on('header', (header) => events.push(['header', header]));
    const source = Readable.from(Array.from({ length: Math.ceil(bytes.length / 7) }, (_, i) => bytes.subarray(7 * i, 7 * i + 7)));
    const pieces = [];
    await pipeline(source, reader, new Writable({
      write(chunk, encoding, callback) {
        if (pieces.length === 0) events.push(['data']);
        pieces.push(chunk);
        callback();
      },
    }));
    const expected = readWav(bytes);
    assert.deepEqual(events, [['header', {
      format: expected.format, container: 'RIFF', frameBytes: 8, declaredDataBytes: 2400, dataOffset: expected.dataOffset,
    }], ['data']]);
    assert.deepEqual(Buffer.concat(pieces), expected.data);
    assert.ok(pieces.every((piece) => piece.length % 8 === 0), 'whole frames only');
  });

  test('emits a warning for a data chunk cut short', async () => {
    const reader = new WavReader();
    const warnings = [];
    reader.on('warning', (warning) => warnings.push(warning));
    const data = await collect(Readable.from([riff([['fmt ', fmt(pcm16)], ['data', frames(3, 4), 40]])]).pipe(reader));
    assert.deepEqual(data, frames(3, 4));
    assert.deepEqual(warnings, [{ code: 'WAV_TRUNCATED', message: 'data chunk claims 40 bytes and the input holds 12', declaredBytes: 40, availableBytes: 12 }]);
    assert.deepEqual(reader.warnings, warnings);
  });

  test('reads the samples past a data size of 0 to the end of the stream, and warns at its end', async () => {
    const samples = Buffer.concat([Buffer.alloc(4), frames(99, 4)]);
    const reader = new WavReader();
    const events = [];
    reader.on('header', (header) => events.push(['header', header.declaredDataBytes]));
    reader.on('warning', (warning) => events.push(['warning', warning]));
    const bytes = riff([['fmt ', fmt(pcm16)], ['data', samples, 0]]);
    const source = Readable.from(Array.from({ length: Math.ceil(bytes.length / 5) }, (_, i) => bytes.subarray(5 * i, 5 * i + 5)));
    assert.deepEqual(await collect(source.pipe(reader)), samples);
    assert.deepEqual(events, [['header', 0], ['warning', {
      code: 'WAV_DATA_SIZE_TOO_SMALL',
      message: 'data chunk claims 0 bytes, but 400 more follow it and are not a chunk; reading all 400',
      declaredBytes: 0,
      availableBytes: 400,
    }]]);
  });

  test('fails with the WavError of a broken file', async () => {
    const source = Readable.from([riff([['fmt ', fmt({ tag: 0x55, bits: 0 })], ['data', Buffer.alloc(4)]])]);
    await assert.rejects(pipeline(source, new WavReader(), new Writable({ write: (c, e, cb) => cb() })), {
      code: 'WAV_UNSUPPORTED',
      message: 'unsupported WAV format: MPEG Layer 3; the formats read are 8-, 16-, 24- and 32-bit PCM and 32- and 64-bit float',
    });
  });

  test('fails on an input that ends inside the header', async () => {
    await assert.rejects(collect(Readable.from([Buffer.from('RIFF\0\0\0\0WAVEfmt ')]).pipe(new WavReader())),
      { code: 'WAV_INVALID', message: 'truncated WAV header' });
  });
});

describe('WavEncoder', () => {
  const format = { encoding: 'i24', sampleRate: 96000, channels: 2, extensible: null };

  test('puts a header of unknown sizes before the samples, which reads back to the end', async () => {
    const data = frames(40, 6);
    const bytes = await collect(Readable.from([data.subarray(0, 5), data.subarray(5, 100), data.subarray(100)]).pipe(new WavEncoder(format)));
    assert.deepEqual(bytes, Buffer.concat([wavHeader(checkFormat(format), null), data]));
    const result = readWav(bytes);
    assert.deepEqual([result.format, result.declaredDataBytes, result.data], [format, null, data]);
  });

  test('writes the header alone for no samples', async () => {
    assert.deepEqual(await collect(Readable.from([]).pipe(new WavEncoder(format))), wavHeader(checkFormat(format), null));
  });

  test('fails at the end of samples that end in a partial frame', async () => {
    await assert.rejects(collect(Readable.from([frames(2, 6).subarray(0, 10)]).pipe(new WavEncoder(format))), {
      code: 'WAV_INVALID_ARGUMENT',
      message: 'the samples end in a partial frame: 10 bytes, not a whole number of 6-byte frames',
    });
  });

  test('refuses a format it cannot write', () => {
    assert.throws(() => new WavEncoder({ ...format, channels: 0 }), {
      code: 'WAV_INVALID_ARGUMENT', message: 'format.channels must be a whole number from 1 to 255, not 0',
    });
  });
});

describe('WavFileWriter', () => {
  const write = async (target, format, pieces) => {
    const writer = new WavFileWriter(target, format);
    await pipeline(Readable.from(pieces), writer);
    return writer;
  };

  const cases = [
    ['16-bit stereo in pieces', { encoding: 'i16', sampleRate: 44100, channels: 2, extensible: null }, frames(100, 4), 3],
    ['8-bit mono of odd length, padded', { encoding: 'u8', sampleRate: 8000, channels: 1, extensible: null }, frames(33, 1), 5],
    ['extensible float', { encoding: 'f32', sampleRate: 192000, channels: 4, extensible: { validBits: 32, channelMask: 0x33 } }, frames(10, 16), 2],
    ['no samples', { encoding: 'f64', sampleRate: 1, channels: 1, extensible: null }, Buffer.alloc(0), 1],
  ];
  for (const [name, format, data, count] of cases) {
    test(`${name}: the sizes are filled in at the end`, async () => {
      const file = tempPath(`writer-${name.replace(/\W+/g, '-')}.wav`);
      const step = Math.ceil(data.length / count);
      const writer = await write(file, format, Array.from({ length: count }, (_, i) => data.subarray(i * step, (i + 1) * step)));
      assert.equal(writer.seekable, true);
      const bytes = fs.readFileSync(file);
      const header = wavHeader(checkFormat(format), data.length, { reserve: true });
      assert.deepEqual(bytes, Buffer.concat([header, data, Buffer.alloc(data.length % 2)]));
      const result = readWav(bytes);
      assert.deepEqual([result.format, result.data, result.declaredDataBytes, result.warnings], [format, data, data.length, []]);
      assert.equal(bytes.readUInt32LE(4), bytes.length - 8);
    });
  }

  test('keeps room for RF64 sizes, so that past 4 GiB the header becomes RF64 in the same bytes', () => {
    const format = checkFormat({ encoding: 'i24', sampleRate: 48000, channels: 6, extensible: { channelMask: 0x3f } });
    const early = wavHeader(format, null, { reserve: true });
    const late = wavHeader(format, 5 * GiB, { reserve: true });
    assert.equal(late.length, early.length);
    assert.deepEqual([early.toString('latin1', 12, 16), late.toString('latin1', 0, 4), late.toString('latin1', 12, 16)], ['JUNK', 'RF64', 'ds64']);
    // The fmt chunk and the data chunk header sit where they were.
    assert.deepEqual(late.subarray(48, late.length - 4), early.subarray(48, early.length - 4));
    const result = readWav(Buffer.concat([late, frames(2, 18)]));
    assert.deepEqual([result.container, result.declaredDataBytes], ['RF64', 5 * GiB]);
  });

  const hasMkfifo = spawnSync('mkfifo', ['--version']).status === 0;
  test('writes unknown sizes to a FIFO, which cannot be rewound', { skip: hasMkfifo ? false : 'mkfifo is not installed' }, async () => {
    const fifo = tempPath('writer.fifo');
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    const format = { encoding: 'i16', sampleRate: 16000, channels: 1, extensible: null };
    const data = frames(64, 2);
    const [bytes, writer] = await Promise.all([collect(fs.createReadStream(fifo)), write(fifo, format, [data])]);
    assert.equal(writer.seekable, false);
    assert.deepEqual(bytes, Buffer.concat([wavHeader(checkFormat(format), null), data]));
  });

  test('a full disk fails the stream with ENOSPC, and the device is left as it is', async () => {
    await assert.rejects(write('/dev/full', { encoding: 'u8', sampleRate: 8000, channels: 1 }, [Buffer.alloc(10)]), { code: 'ENOSPC' });
    assert.ok(fs.statSync('/dev/full').isCharacterDevice());
  });

  test('a missing folder fails the stream with ENOENT', async () => {
    await assert.rejects(write(tempPath('no/such/file.wav'), { encoding: 'u8', sampleRate: 8000, channels: 1 }, []), { code: 'ENOENT' });
  });

  test('samples that end in a partial frame fail the stream', async () => {
    const file = tempPath('writer-partial.wav');
    await assert.rejects(write(file, { encoding: 'i16', sampleRate: 8000, channels: 2 }, [Buffer.alloc(6)]), {
      code: 'WAV_INVALID_ARGUMENT', message: 'the samples end in a partial frame: 6 bytes, not a whole number of 4-byte frames',
    });
  });

  test('what writeWav writes and what the file writer writes read back the same', async () => {
    const format = { encoding: 'i32', sampleRate: 22050, channels: 3, extensible: null };
    const data = frames(17, 12);
    const file = tempPath('writer-same.wav');
    await write(file, format, [data]);
    const streamed = readWav(fs.readFileSync(file));
    const whole = readWav(writeWav(format, data));
    assert.deepEqual([streamed.format, streamed.data], [whole.format, whole.data]);
  });
});
