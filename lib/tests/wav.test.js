'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const wav = require('../wav.js');
const { readWav, readWavFile, readWavFileSync, writeWav, encodeWav, writeWavFile, writeWavFileSync, wavHeader, looksLikeWav, resampleWav } = wav;
const { riff, fmt, ds64, wavFile, tempPath } = require('./wav-fixtures.js');

const pcm16 = { tag: 1, channels: 2, rate: 44100, bits: 16 };
const frames = (count, frameBytes) => Buffer.from(Array.from({ length: count * frameBytes }, (_, i) => (i * 7 + 1) & 0xff));
const GiB = 2 ** 30;

const broken = (message) => ({ code: 'WAV_INVALID', message });
const refused = (message) => ({ code: 'WAV_UNSUPPORTED', message });
const badArgument = (message) => ({ code: 'WAV_INVALID_ARGUMENT', message });

describe('readWav: formats', () => {
  const plain = (encoding, sampleRate, channels) => ({ encoding, sampleRate, channels, extensible: null });
  const cases = [
    ['8-bit unsigned PCM', { tag: 1, channels: 1, rate: 8000, bits: 8 }, plain('u8', 8000, 1)],
    ['16-bit PCM', { tag: 1, channels: 2, rate: 44100, bits: 16 }, plain('i16', 44100, 2)],
    ['24-bit PCM', { tag: 1, channels: 2, rate: 96000, bits: 24 }, plain('i24', 96000, 2)],
    ['32-bit PCM', { tag: 1, channels: 3, rate: 192000, bits: 32 }, plain('i32', 192000, 3)],
    ['32-bit float', { tag: 3, channels: 2, rate: 48000, bits: 32 }, plain('f32', 48000, 2)],
    ['64-bit float', { tag: 3, channels: 1, rate: 768000, bits: 64 }, plain('f64', 768000, 1)],
    ['a rate of 1 Hz and 255 channels', { tag: 1, channels: 255, rate: 1, bits: 16 }, plain('i16', 1, 255)],
    ['extensible 8-bit with a channel mask', { tag: 0xfffe, subformat: 1, channels: 2, rate: 22050, bits: 8, mask: 3 },
      { encoding: 'u8', sampleRate: 22050, channels: 2, extensible: { validBits: 8, channelMask: 3 } }],
    ['extensible 24-bit with 20 valid bits', { tag: 0xfffe, subformat: 1, channels: 6, rate: 48000, bits: 24, mask: 0x3f, validBits: 20 },
      { encoding: 'i24', sampleRate: 48000, channels: 6, extensible: { validBits: 20, channelMask: 0x3f } }],
    ['extensible 32-bit PCM', { tag: 0xfffe, subformat: 1, channels: 1, rate: 44100, bits: 32, mask: 4 },
      { encoding: 'i32', sampleRate: 44100, channels: 1, extensible: { validBits: 32, channelMask: 4 } }],
    ['extensible 64-bit float', { tag: 0xfffe, subformat: 3, channels: 2, rate: 96000, bits: 64, mask: 0x80000003 },
      { encoding: 'f64', sampleRate: 96000, channels: 2, extensible: { validBits: 64, channelMask: 0x80000003 } }],
  ];
  for (const [name, layout, expected] of cases) {
    test(name, () => {
      const frameBytes = (layout.channels * layout.bits) / 8;
      const data = frames(3, frameBytes);
      const result = readWav(wavFile(layout, data));
      assert.deepEqual(result.format, expected);
      assert.deepEqual(result.data, data);
      assert.deepEqual(
        { container: result.container, frames: result.frames, frameBytes: result.frameBytes, warnings: result.warnings },
        { container: 'RIFF', frames: 3, frameBytes, warnings: [] });
    });
  }

  test('gives the samples as a view of the input, not a copy', () => {
    const bytes = wavFile(pcm16, frames(4, 4));
    const result = readWav(bytes);
    assert.equal(result.data.buffer, bytes.buffer);
    assert.equal(result.data.byteOffset, bytes.byteOffset + result.dataOffset);
    assert.equal(result.dataOffset, 44);
  });

  test('reads a Uint8Array and an ArrayBuffer alike', () => {
    const bytes = wavFile(pcm16, frames(2, 4));
    const copy = new Uint8Array(bytes);
    assert.deepEqual(readWav(copy).data, readWav(bytes).data);
    assert.deepEqual(readWav(copy.buffer).data, readWav(bytes).data);
  });
});

describe('readWav: chunk layouts', () => {
  const data = frames(5, 4);
  const layouts = [
    ['unknown chunks before fmt and before data', [['JUNK', Buffer.alloc(28)], ['fmt ', fmt(pcm16)], ['LIST', Buffer.from('INFOISFT')], ['data', data]]],
    ['an odd-sized chunk followed by its padding byte', [['fmt ', fmt(pcm16)], ['note', Buffer.from('odd')], ['data', data]]],
    ['a chunk after data', [['fmt ', fmt(pcm16)], ['data', data], ['cue ', Buffer.alloc(12)]]],
    ['a cut-off chunk after data', [['fmt ', fmt(pcm16)], ['data', data], ['LIST', Buffer.alloc(4), 500]]],
    ['a second fmt chunk, ignored', [['fmt ', fmt(pcm16)], ['fmt ', fmt({ tag: 1, bits: 8 })], ['data', data]]],
    ['a fmt chunk longer than its fields', [['fmt ', Buffer.concat([fmt(pcm16), Buffer.alloc(6, 0xee)])], ['data', data]]],
    ['a ds64 chunk in a RIFF file, ignored', [['ds64', ds64({ dataSize: 2 })], ['fmt ', fmt(pcm16)], ['data', data]]],
  ];
  for (const [name, chunks] of layouts) {
    test(`finds the samples past ${name}`, () => {
      const result = readWav(riff(chunks));
      assert.equal(result.format.channels, 2);
      assert.deepEqual(result.data, data);
      assert.deepEqual(result.warnings, []);
    });
  }

  test('does not trust the RIFF size and ignores bytes after the data chunk', () => {
    const bytes = Buffer.concat([riff([['fmt ', fmt(pcm16)], ['data', data]], { riffSize: 0 }), Buffer.from('TAG')]);
    assert.deepEqual(readWav(bytes).data, data);
  });

  test('reads a data size of 0xFFFFFFFF as "to the end of the input"', () => {
    const bytes = riff([['fmt ', fmt(pcm16)], ['data', data, 0xffffffff]], { riffSize: 0xffffffff });
    const result = readWav(bytes);
    assert.deepEqual(result.data, data);
    assert.equal(result.declaredDataBytes, null);
    assert.deepEqual(result.warnings, []);
  });

  test('gives no samples for an empty data chunk', () => {
    const result = readWav(riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0)], ['data', data]]));
    assert.deepEqual([result.data.length, result.frames, result.declaredDataBytes], [0, 0, 0]);
  });
});

describe('readWav: data cut short', () => {
  const data = frames(5, 4);
  const cases = [
    ['a data chunk that claims more than the input holds, cut to whole frames',
      riff([['fmt ', fmt(pcm16)], ['data', data.subarray(0, 18), 1000]]), data.subarray(0, 16), 18,
      [{ code: 'WAV_TRUNCATED', message: 'data chunk claims 1000 bytes and the input holds 18', declaredBytes: 1000, availableBytes: 18 }]],
    ['a data chunk whose size is not whole frames', riff([['fmt ', fmt(pcm16)], ['data', data.subarray(0, 19)], ['LIST', Buffer.alloc(4)]]),
      data.subarray(0, 16), 19,
      [{ code: 'WAV_PARTIAL_FRAME', message: 'data chunk ends in a partial frame: 3 of 4 bytes, left out', bytes: 3 }]],
    ['an unknown data size ending in a partial frame', riff([['fmt ', fmt(pcm16)], ['data', data.subarray(0, 6), 0xffffffff]]),
      data.subarray(0, 4), 6,
      [{ code: 'WAV_PARTIAL_FRAME', message: 'data chunk ends in a partial frame: 2 of 4 bytes, left out', bytes: 2 }]],
    ['a data chunk with its header and no samples', riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0), 8]]), Buffer.alloc(0), 0,
      [{ code: 'WAV_TRUNCATED', message: 'data chunk claims 8 bytes and the input holds 0', declaredBytes: 8, availableBytes: 0 }]],
  ];
  for (const [name, bytes, expected, chunkBytes, warnings] of cases) {
    test(name, () => {
      const result = readWav(bytes);
      assert.deepEqual(result.data, expected);
      assert.equal(result.dataChunkBytes, chunkBytes);
      assert.deepEqual(result.warnings, warnings);
    });
  }
});

describe('readWav: a data chunk that claims less than follows it', () => {
  // Samples that start quiet, as a recording does: their first bytes are no chunk id.
  const samples = (count) => Buffer.from(Array.from({ length: count * 4 }, (_, i) => (i < 4 ? 0 : (i * 7 + 1) & 0xff)));
  const tooSmall = (declared, total) => ({
    code: 'WAV_DATA_SIZE_TOO_SMALL',
    message: `data chunk claims ${declared} bytes, but ${total - declared} more follow it and are not a chunk; reading all ${total}`,
    declaredBytes: declared,
    availableBytes: total,
  });
  const u8 = { tag: 1, channels: 1, bits: 8 };
  const data = samples(50);
  const rf64 = (chunks) => riff(chunks, { magic: 'RF64', riffSize: 0xffffffff });
  // [name, file, the samples read, the warnings]
  const cases = [
    ['a size of 0 over the samples of a recorder that never wrote its sizes',
      riff([['fmt ', fmt(pcm16)], ['data', data, 0]], { riffSize: 36 }), data, [tooSmall(0, 200)]],
    ['a size of 0 with nothing after it: an empty file', riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0)]]), Buffer.alloc(0), []],
    ['a size short of the samples', riff([['fmt ', fmt(pcm16)], ['data', data, 40]]), data, [tooSmall(40, 200)]],
    ['a size short of samples that end in a partial frame', riff([['fmt ', fmt(pcm16)], ['data', data.subarray(0, 198), 0]]), data.subarray(0, 196),
      [tooSmall(0, 198), { code: 'WAV_PARTIAL_FRAME', message: 'data chunk ends in a partial frame: 2 of 4 bytes, left out', bytes: 2 }]],
    ['an odd size whose padding slot holds samples', riff([['fmt ', fmt(u8)], ['data', data, 21]]), data, [tooSmall(21, 200)]],
    ['a size of 0 before a chunk', riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0)], ['LIST', Buffer.alloc(30)]]), Buffer.alloc(0), []],
    ['a size of 0 before a chunk cut off at the end', riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0)], ['LIST', Buffer.alloc(3), 900]]),
      Buffer.alloc(0), []],
    ['an odd size, its padding byte and a chunk', riff([['fmt ', fmt(u8)], ['data', data.subarray(0, 21)], ['LIST', Buffer.alloc(4)]]),
      data.subarray(0, 21), []],
    ['an odd size without its padding byte before a chunk',
      Buffer.concat([riff([['fmt ', fmt(u8)], ['data', Buffer.alloc(0), 21]]), data.subarray(0, 21), riff([['LIST', Buffer.alloc(4)]]).subarray(12)]),
      data.subarray(0, 21), []],
    ['a size of 0 and fewer bytes after it than a chunk header holds', riff([['fmt ', fmt(pcm16)], ['data', data.subarray(0, 6), 0]]), Buffer.alloc(0), []],
    ['RF64 with a ds64 data size of 0 over samples', rf64([['ds64', ds64({})], ['fmt ', fmt(pcm16)], ['data', data, 0xffffffff]]), data, [tooSmall(0, 200)]],
    ['RF64 with a ds64 data size of 0 and nothing after it', rf64([['ds64', ds64({})], ['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0), 0xffffffff]]),
      Buffer.alloc(0), []],
  ];
  for (const [name, bytes, expected, warnings] of cases) {
    test(name, () => {
      const result = readWav(bytes);
      assert.deepEqual(result.warnings, warnings);
      assert.deepEqual(result.data, expected);
      assert.equal(result.dataChunkBytes, warnings.length > 0 ? warnings[0].availableBytes : expected.length);
      assert.deepEqual([result.data.buffer, result.data.byteOffset], [bytes.buffer, bytes.byteOffset + result.dataOffset]);
    });
  }
});

describe('readWav: RF64', () => {
  const data = frames(4, 4);
  const rf64 = (chunks, magic = 'RF64') => riff(chunks, { magic, riffSize: 0xffffffff });
  const fiveGiB = 5 * GiB;

  test('takes the data size from ds64 past 4 GiB, and reads a small body as cut short', () => {
    const result = readWav(rf64([['ds64', ds64({ riffSize: fiveGiB + 100, dataSize: fiveGiB, sampleCount: fiveGiB / 4 })],
      ['fmt ', fmt(pcm16)], ['data', data, 0xffffffff]]));
    assert.equal(result.container, 'RF64');
    assert.equal(result.declaredDataBytes, fiveGiB);
    assert.deepEqual(result.data, data);
    assert.deepEqual(result.warnings, [{
      code: 'WAV_TRUNCATED', message: `data chunk claims ${fiveGiB} bytes and the input holds 16`, declaredBytes: fiveGiB, availableBytes: 16,
    }]);
  });

  const cases = [
    ['the data size of ds64, with a chunk after the data', [['ds64', ds64({ dataSize: 8 })], ['fmt ', fmt(pcm16)], ['data', data.subarray(0, 8), 0xffffffff], ['LIST', Buffer.alloc(6)]], 8, data.subarray(0, 8)],
    ['a ds64 data size of all ones as "to the end"', [['ds64', ds64({ dataSize: 0xffffffffffffffffn })], ['fmt ', fmt(pcm16)], ['data', data, 0xffffffff]], null, data],
    ['a data chunk that gives its own size', [['ds64', ds64({ dataSize: 999 })], ['fmt ', fmt(pcm16)], ['data', data]], 16, data],
    ['the ds64 table size of a large chunk before fmt', [['ds64', ds64({ dataSize: 16, table: [['LIST', 6]] })], ['LIST', Buffer.alloc(6), 0xffffffff], ['fmt ', fmt(pcm16)], ['data', data, 0xffffffff]], 16, data],
  ];
  for (const [name, chunks, declared, expected] of cases) {
    test(`reads ${name}`, () => {
      const result = readWav(rf64(chunks));
      assert.deepEqual({ declared: result.declaredDataBytes, warnings: result.warnings }, { declared, warnings: [] });
      assert.deepEqual(result.data, expected);
    });
  }

  for (const size of [2n ** 63n, 2n ** 63n + 1n, 2n ** 64n - 2n]) {
    test(`gives a ds64 data size of ${size} exactly in its message`, () => {
      const result = readWav(rf64([['ds64', ds64({ dataSize: size })], ['fmt ', fmt(pcm16)], ['data', data, 0xffffffff]]));
      assert.equal(result.declaredDataBytes, Number(size));
      assert.deepEqual(result.warnings, [{
        code: 'WAV_TRUNCATED', message: `data chunk claims ${size} bytes and the input holds 16`, declaredBytes: Number(size), availableBytes: 16,
      }]);
    });
  }

  test('reads BW64 as RF64', () => {
    const result = readWav(rf64([['ds64', ds64({ dataSize: 16 })], ['fmt ', fmt(pcm16)], ['data', data, 0xffffffff]], 'BW64'));
    assert.equal(result.container, 'RF64');
    assert.deepEqual(result.data, data);
  });

  test('reads the header writeWav gives past 4 GiB over a small body', () => {
    const format = { encoding: 'f32', sampleRate: 192000, channels: 2, extensible: null };
    const header = wavHeader(format, fiveGiB);
    const result = readWav(Buffer.concat([header, data]));
    assert.deepEqual(result.format, format);
    assert.deepEqual([result.container, result.declaredDataBytes, result.dataOffset], ['RF64', fiveGiB, header.length]);
    assert.deepEqual(result.data, data);
    assert.equal(result.warnings[0].code, 'WAV_TRUNCATED');
  });
});

describe('readWav: errors', () => {
  const data = frames(2, 4);
  const rf64 = (chunks) => riff(chunks, { magic: 'RF64', riffSize: 0xffffffff });
  const formats = '; the formats read are 8-, 16-, 24- and 32-bit PCM and 32- and 64-bit float';
  const cases = [
    ['empty input', Buffer.alloc(0), broken('the input is empty')],
    ['three bytes that start no RIFF file', Buffer.from('RIX', 'latin1'), broken('not a RIFF file')],
    ['three bytes of a RIFF magic', Buffer.from('RIF', 'latin1'), broken('truncated WAV header (3 bytes)')],
    ['a header of 10 bytes', Buffer.from('RIFF\x24\x00\x00\x00WA', 'latin1'), broken('truncated WAV header (10 bytes)')],
    ['another magic', Buffer.concat([Buffer.from('OggS'), Buffer.alloc(40)]), broken('not a RIFF file')],
    ['RIFX', riff([], { magic: 'RIFX' }), refused('unsupported WAV format: big-endian RIFX')],
    ['a RIFF file of another form', riff([], { form: 'AVI ' }), broken("RIFF file of form 'AVI ', not a WAVE file")],
    ['a form that is not text', riff([], { form: '\x00\x01\x02\x03' }), broken('RIFF file of form 0x00010203, not a WAVE file')],
    ['a file cut inside the fmt chunk', wavFile(pcm16, data).subarray(0, 30), broken("truncated WAV header: the 'fmt ' chunk runs past the end of the file")],
    ['a file cut inside a chunk header', wavFile(pcm16, data).subarray(0, 16), broken('truncated WAV header')],
    ['an unknown chunk that runs past the end before data', riff([['fmt ', fmt(pcm16)], ['LIST', Buffer.alloc(4), 99]]),
      broken("truncated WAV header: the 'LIST' chunk runs past the end of the file")],
    ['a chunk of 4 GiB before fmt', riff([['JUNK', Buffer.alloc(4), 0xfffffff0], ['fmt ', fmt(pcm16)], ['data', data]]),
      broken("truncated WAV header: the 'JUNK' chunk runs past the end of the file")],
    ['no data chunk', riff([['fmt ', fmt(pcm16)]]), broken('WAV file has no data chunk')],
    ['no data chunk and an odd chunk without its padding byte', riff([['fmt ', fmt(pcm16)], ['note', Buffer.from('odd')]]).subarray(0, -1),
      broken('WAV file has no data chunk')],
    ['an odd-sized chunk without its padding byte', Buffer.concat([riff([['fmt ', fmt(pcm16)], ['note', Buffer.from('odd')]]).subarray(0, -1),
      riff([['data', data]]).subarray(12)]),
    broken("the odd-sized 'note' chunk (3 bytes) lacks its padding byte: the next chunk, 'data', starts one byte early, at byte 47")],
    ['a chunk id that is not text, in a chunk that runs past the end', riff([['fmt ', fmt(pcm16)], ['\x00\x01ab', Buffer.alloc(4), 99]]),
      broken('no chunk at byte 36: 0x00016162 is not a chunk id (four printable ASCII characters), and the size after it runs past the end of the file')],
    ['a nonzero padding byte before a chunk id that is text', riff([['fmt ', fmt(pcm16)], ['note', Buffer.from('odd!')], ['LIST', Buffer.alloc(4), 99]]),
      broken("truncated WAV header: the 'LIST' chunk runs past the end of the file")],
    ['no chunks', riff([]), broken('WAV file has no fmt chunk')],
    ['data before fmt', riff([['data', data], ['fmt ', fmt(pcm16)]]), broken('data chunk comes before the fmt chunk')],
    ['a fmt chunk of 14 bytes', riff([['fmt ', fmt(pcm16).subarray(0, 14)], ['data', data]]), broken('fmt chunk too short (14 bytes, at least 16 needed)')],
    ['an extensible fmt chunk of 18 bytes', riff([['fmt ', fmt({ tag: 0xfffe, subformat: 1 }).subarray(0, 18)], ['data', data]]),
      broken('extensible fmt chunk too short (18 bytes, 40 needed)')],
    ['an extensible fmt chunk whose extension size is 0', (() => {
      const body = fmt({ tag: 0xfffe, subformat: 1 });
      body.writeUInt16LE(0, 16);
      return riff([['fmt ', body], ['data', data]]);
    })(), broken('extensible fmt chunk gives 0 bytes of extension; 22 needed')],
    ['an extensible subformat that is not a known GUID', wavFile({ tag: 0xfffe, guid: 'ab'.repeat(16) }, data),
      refused(`unsupported WAV format: extensible with subformat ${'ab'.repeat(16)}`)],
    ['12-bit PCM', wavFile({ bits: 12, blockAlign: 2 }, data), refused(`unsupported WAV format: 12-bit PCM${formats}`)],
    ['extensible 20-bit containers', wavFile({ tag: 0xfffe, subformat: 1, bits: 20, blockAlign: 3 }, data),
      refused(`unsupported WAV format: 20-bit PCM (extensible)${formats}`)],
    ['16-bit float', wavFile({ tag: 3, bits: 16 }, data), refused(`unsupported WAV format: 16-bit float${formats}`)],
    ['mu-law', wavFile({ tag: 7, bits: 8 }, data), refused(`unsupported WAV format: mu-law${formats}`)],
    ['extensible A-law', wavFile({ tag: 0xfffe, subformat: 6, bits: 8 }, data), refused(`unsupported WAV format: A-law (extensible)${formats}`)],
    ['an unnamed format tag', wavFile({ tag: 0x1234, bits: 16 }, data), refused(`unsupported WAV format: format tag 0x1234${formats}`)],
    ['more valid bits than the sample holds', wavFile({ tag: 0xfffe, subformat: 1, bits: 16, validBits: 17 }, data),
      broken('extensible fmt chunk gives 17 valid bits in a 16-bit sample')],
    ['0 channels', wavFile({ channels: 0, blockAlign: 0 }, data), broken('fmt chunk gives 0 channels')],
    ['256 channels', wavFile({ channels: 256 }, frames(1, 512)), refused('fmt chunk gives 256 channels; at most 255 are supported')],
    ['a block align that does not fit the channels', wavFile({ channels: 2, blockAlign: 2 }, data),
      broken('fmt chunk gives a block align of 2 bytes; 2 channels of 16 bits need 4')],
    ['a sample rate of 0', wavFile({ rate: 0 }, data), broken('fmt chunk gives a sample rate of 0 Hz')],
    ['a sample rate above 768000', wavFile({ rate: 768001 }, data), refused('sample rate 768001 Hz is above 768000 Hz, the highest rate supported')],
    ['RF64 without ds64 first', rf64([['fmt ', fmt(pcm16)], ['data', data]]), broken("RF64 file whose first chunk is 'fmt ', not 'ds64'")],
    ['RF64 with a short ds64', rf64([['ds64', Buffer.alloc(20)], ['fmt ', fmt(pcm16)], ['data', data]]),
      broken('ds64 chunk too short (20 bytes, at least 28 needed)')],
    ['RF64 cut inside ds64', rf64([['ds64', ds64({})]]).subarray(0, 30), broken("truncated WAV header: the 'ds64' chunk runs past the end of the file")],
  ];
  for (const [name, bytes, expected] of cases) {
    test(name, () => assert.throws(() => readWav(bytes), expected));
  }

  test('refuses what is not bytes', () => {
    assert.throws(() => readWav('RIFF'), badArgument('bytes must be a Buffer, a typed array or an ArrayBuffer'));
  });
});

describe('looksLikeWav', () => {
  const cases = [
    ['RIFF', true], ['RIFX', true], ['RF64', true], ['BW64', true], ['RIF', false], ['riff', false], ['\x00\x00\x00\x00', false], ['', false],
  ];
  for (const [head, expected] of cases) {
    test(`${JSON.stringify(head)}: ${expected}`, () => assert.equal(looksLikeWav(Buffer.from(head, 'latin1')), expected));
  }
});

describe('writeWav', () => {
  test('writes 16-bit PCM as the canonical 44-byte header', () => {
    const data = Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]);
    const [header, body, ...rest] = encodeWav({ encoding: 'i16', sampleRate: 48000, channels: 2, extensible: null }, data);
    assert.equal(header.toString('hex'),
      '52494646' + '2c000000' + '57415645' + '666d7420' + '10000000' + '0100' + '0200' + '80bb0000' + '00ee0200' + '0400' + '1000' +
      '64617461' + '08000000');
    assert.equal(body, data);
    assert.deepEqual(rest, []);
  });

  test('writes float with cbSize 0 and a fact chunk holding the frame count', () => {
    const header = wavHeader({ encoding: 'f64', sampleRate: 44100, channels: 2 }, 3 * 2 * 8);
    assert.equal(header.length, 58);
    assert.deepEqual([header.readUInt32LE(16), header.readUInt16LE(20), header.readUInt16LE(34), header.readUInt16LE(36)], [18, 3, 64, 0]);
    assert.equal(header.toString('latin1', 38, 42), 'fact');
    assert.equal(header.readUInt32LE(46), 3);
    assert.equal(header.readUInt32LE(4), 58 - 8 + 48);
  });

  test('writes extensible with its valid bits, channel mask and subformat GUID', () => {
    const header = wavHeader({ encoding: 'i24', sampleRate: 48000, channels: 6, extensible: { validBits: 20, channelMask: 0x3f } }, 18);
    assert.equal(header.subarray(12).toString('hex'),
      '666d7420' + '28000000' + 'feff' + '0600' + '80bb0000' + '002f0d00' + '1200' + '1800' + '1600' + '1400' + '3f000000' +
      '0100' + '000000001000800000aa00389b71' + '64617461' + '12000000');
  });

  test('pads odd data with one byte that the RIFF size counts', () => {
    const pieces = encodeWav({ encoding: 'u8', sampleRate: 8000, channels: 1 }, Buffer.from([1, 2, 3]));
    assert.deepEqual(pieces.slice(1), [Buffer.from([1, 2, 3]), Buffer.alloc(1)]);
    const bytes = Buffer.concat(pieces);
    assert.equal(bytes.readUInt32LE(4), bytes.length - 8);
    assert.equal(bytes.readUInt32LE(40), 3);
  });

  const encodings = [['u8', 1], ['i16', 2], ['i24', 3], ['i32', 4], ['f32', 4], ['f64', 8]];
  for (const [encoding, size] of encodings) {
    for (const extensible of [null, { validBits: size * 8 - 1, channelMask: 0x60f }]) {
      test(`reads back what it writes: ${encoding}${extensible ? ', extensible' : ''}`, () => {
        const format = { encoding, sampleRate: 96000, channels: 3, extensible };
        const data = frames(5, 3 * size);
        const result = readWav(writeWav(format, data));
        assert.deepEqual(result.format, format);
        assert.deepEqual(result.data, data);
        assert.deepEqual(result.warnings, []);
      });
    }
  }

  test('takes samples as a typed array and fills in what the format leaves out', () => {
    const samples = new Float32Array([0.25, -0.5]);
    const result = readWav(writeWav({ encoding: 'f32', sampleRate: 8000, channels: 2, extensible: {} }, samples));
    assert.deepEqual(result.format.extensible, { validBits: 32, channelMask: 0 });
    assert.deepEqual(new Float32Array(new Uint8Array(result.data).buffer), samples);
  });

  test('switches to RF64 only when the file passes 4 GiB', () => {
    // 36 header bytes after the RIFF size, then the data and its padding byte.
    const format = { encoding: 'u8', sampleRate: 44100, channels: 1 };
    const largest = wavHeader(format, 4 * GiB - 38);
    assert.deepEqual([largest.toString('latin1', 0, 4), largest.readUInt32LE(4), largest.length], ['RIFF', 0xfffffffe, 44]);
    const rf64 = wavHeader(format, 4 * GiB - 37);
    assert.equal(rf64.toString('latin1', 0, 16), 'RF64\xff\xff\xff\xffWAVEds64');
    assert.deepEqual(
      [rf64.readUInt32LE(16), rf64.readBigUInt64LE(20), rf64.readBigUInt64LE(28), rf64.readBigUInt64LE(36), rf64.readUInt32LE(44)],
      [28, BigInt(rf64.length - 8 + 4 * GiB - 36), BigInt(4 * GiB - 37), BigInt(4 * GiB - 37), 0]);
    assert.equal(rf64.readUInt32LE(rf64.length - 4), 0xffffffff);
    assert.equal(rf64.length, 44 + 36);
  });

  test('writes unknown sizes as 0xFFFFFFFF, which the reader takes as "to the end"', () => {
    const header = wavHeader({ encoding: 'f32', sampleRate: 8000, channels: 1 });
    assert.deepEqual([header.readUInt32LE(4), header.readUInt32LE(46), header.readUInt32LE(54)], [0xffffffff, 0xffffffff, 0xffffffff]);
    const samples = frames(6, 4);
    const result = readWav(Buffer.concat([header, samples]));
    assert.deepEqual([result.declaredDataBytes, result.data], [null, samples]);
  });

  const f = { encoding: 'i16', sampleRate: 8000, channels: 1 };
  const errors = [
    ['no format', null, Buffer.alloc(2), 'format must be an object'],
    ['an unknown encoding', { ...f, encoding: 's16' }, Buffer.alloc(2), 'format.encoding must be one of u8, i16, i24, i32, f32, f64, not "s16"'],
    ['no encoding', { ...f, encoding: undefined }, Buffer.alloc(2), 'format.encoding must be one of u8, i16, i24, i32, f32, f64, not undefined'],
    ['a rate of 0', { ...f, sampleRate: 0 }, Buffer.alloc(2), 'format.sampleRate must be a whole number from 1 to 768000, not 0'],
    ['a rate above 768000', { ...f, sampleRate: 768001 }, Buffer.alloc(2), 'format.sampleRate must be a whole number from 1 to 768000, not 768001'],
    ['a fractional rate', { ...f, sampleRate: 44100.5 }, Buffer.alloc(2), 'format.sampleRate must be a whole number from 1 to 768000, not 44100.5'],
    ['256 channels', { ...f, channels: 256 }, Buffer.alloc(512), 'format.channels must be a whole number from 1 to 255, not 256'],
    ['more valid bits than the sample', { ...f, extensible: { validBits: 17 } }, Buffer.alloc(2),
      'format.extensible.validBits must be a whole number from 0 to 16, not 17'],
    ['a negative channel mask', { ...f, extensible: { channelMask: -1 } }, Buffer.alloc(2),
      'format.extensible.channelMask must be a whole number from 0 to 4294967295, not -1'],
    ['data that is not whole frames', { ...f, channels: 2 }, Buffer.alloc(6), 'data holds 6 bytes, not a whole number of 4-byte frames'],
    ['data that is not bytes', f, [1, 2], 'data must be a Buffer, a typed array or an ArrayBuffer'],
  ];
  for (const [name, format, data, message] of errors) {
    test(`refuses ${name}`, () => assert.throws(() => writeWav(format, data), badArgument(message)));
  }
});

describe('WAV files', () => {
  const format = { encoding: 'i24', sampleRate: 44100, channels: 2, extensible: { validBits: 24, channelMask: 3 } };
  const data = frames(7, 6);

  test('writeWavFileSync and readWavFileSync', () => {
    const file = tempPath('sync.wav');
    writeWavFileSync(file, format, data);
    assert.deepEqual(fs.readFileSync(file), writeWav(format, data));
    const result = readWavFileSync(file);
    assert.deepEqual([result.format, result.data], [format, data]);
  });

  test('writeWavFile and readWavFile', async () => {
    const file = tempPath('async.wav');
    await writeWavFile(file, format, data);
    const result = await readWavFile(file);
    assert.deepEqual([result.format, result.data], [format, data]);
  });

  test('a full disk is an ENOSPC error, and the device is left as it is', async () => {
    assert.throws(() => writeWavFileSync('/dev/full', format, data), { code: 'ENOSPC' });
    await assert.rejects(writeWavFile('/dev/full', format, data), { code: 'ENOSPC' });
    assert.ok(fs.statSync('/dev/full').isCharacterDevice());
  });

  test('a missing folder is an ENOENT error', async () => {
    await assert.rejects(writeWavFile(tempPath('no/such.wav'), format, data), { code: 'ENOENT' });
    await assert.rejects(readWavFile(tempPath('missing.wav')), { code: 'ENOENT' });
  });
});

describe('resampleWav', () => {
  // Doubles the rate by repeating each frame: what comes out shows what the resampler was given.
  const repeatFrames = (samples, settings) => {
    const out = new Float32Array(samples.length * 2);
    for (let i = 0; i < samples.length; i += settings.channels) {
      for (let c = 0; c < settings.channels; c++) out[2 * i + c] = out[2 * i + settings.channels + c] = samples[i + c];
    }
    return Buffer.from(out.buffer);
  };

  test('keeps the format, the channel mask and the samples through a resample function', () => {
    const input = { encoding: 'i16', sampleRate: 22050, channels: 2, extensible: { validBits: 12, channelMask: 3 } };
    const samples = new Int16Array([1, -2, 32767, -32768, 100, 0]);
    const calls = [];
    const { wav: bytes, warnings } = resampleWav(writeWav(input, samples), 44100, {
      resample: (floats, settings) => { calls.push(settings); return repeatFrames(floats, settings); },
    });
    assert.deepEqual(calls, [{ sampleRateInput: 22050, sampleRateOutput: 44100, channels: 2 }]);
    const result = readWav(bytes);
    assert.deepEqual(result.format, { ...input, sampleRate: 44100, extensible: { validBits: 16, channelMask: 3 } });
    assert.deepEqual([...new Int16Array(new Uint8Array(result.data).buffer)], [1, -2, 1, -2, 32767, -32768, 32767, -32768, 100, 0, 100, 0]);
    assert.deepEqual(warnings, []);
  });

  test('by default the package\'s Resampler: 16-bit samples as a 16-bit stream gives them, others through floats', () => {
    const { Resampler, DataType } = require('../index.js');
    const frames = 5000;
    const i16 = new Int16Array(frames * 2).map((_, i) => Math.round(30000 * Math.sin(i * 0.01)));
    const stream = new Resampler({ sampleRateInput: 44100, sampleRateOutput: 96000, channels: 2, type: DataType.I16 });
    const expected = Buffer.concat([stream.process(Buffer.from(i16.buffer)), stream.flush()]);
    const out = readWav(resampleWav(writeWav({ encoding: 'i16', sampleRate: 44100, channels: 2 }, i16), 96000).wav);
    assert.equal(out.format.sampleRate, 96000);
    assert.ok(out.data.equals(expected));
    assert.equal(out.frames, Math.floor((frames * 96000) / 44100));

    const i24 = readWav(resampleWav(writeWav({ encoding: 'i16', sampleRate: 44100, channels: 2 }, i16), 48000, { encoding: 'i24' }).wav);
    assert.equal(i24.format.encoding, 'i24');
    assert.equal(i24.frames, Math.floor((frames * 48000) / 44100));
    assert.throws(() => resampleWav(writeWav({ encoding: 'u8', sampleRate: 8000, channels: 1 }, Buffer.alloc(1)), 16000, { resample: 3 }),
      badArgument('options.resample must be a function'));
  });
});

describe('resampleWav: sizes that say too little', () => {
  test('resamples the samples past a data size of 0 and gives the reader\'s warning', () => {
    const samples = new Int16Array(800).map((_, i) => Math.round(8000 * Math.sin(i / 5)));
    const file = riff([['fmt ', fmt({ rate: 8000 })], ['data', Buffer.from(samples.buffer), 0]]);
    const { wav: bytes, warnings } = resampleWav(file, 16000);
    assert.equal(readWav(bytes).frames, 1600);
    assert.deepEqual(warnings.map((warning) => warning.code), ['WAV_DATA_SIZE_TOO_SMALL']);
  });
});

describe('resampleWav: quality', () => {
  const { Resampler, DataType } = require('../index.js');
  const i16 = new Int16Array(3000 * 2).map((_, i) => Math.round(30000 * Math.sin(i * 0.02)));
  const input = writeWav({ encoding: 'i16', sampleRate: 48000, channels: 2 }, i16);
  const whole = (options, bytes) => {
    const resampler = new Resampler(options);
    return Buffer.concat([resampler.process(bytes), resampler.flush()]);
  };
  const settings = { sampleRateInput: 48000, sampleRateOutput: 44100, channels: 2 };

  test("'high' runs the Resampler's band-limited converter, in its 16-bit form or through floats", () => {
    const high = readWav(resampleWav(input, 44100, { quality: 'high' }).wav);
    assert.ok(high.data.equals(whole({ ...settings, type: DataType.I16, quality: 'high' }, Buffer.from(i16.buffer))));
    assert.ok(!high.data.equals(readWav(resampleWav(input, 44100, { quality: 'lagrange' }).wav).data));
    const f32 = readWav(resampleWav(input, 44100, { quality: 'high', encoding: 'f32' }).wav);
    assert.ok(f32.data.equals(whole({ ...settings, quality: 'high' }, Buffer.from(wav.toFloat32(Buffer.from(i16.buffer), 'i16').buffer))));
  });

  test("no quality given is 'high'", () => {
    assert.ok(resampleWav(input, 44100).wav.equals(resampleWav(input, 44100, { quality: 'high' }).wav));
  });

  test('a given quality reaches a resample function in its settings; any other is refused before the file is read', () => {
    const calls = [];
    const resample = (floats, given) => { calls.push(given); return floats; };
    resampleWav(input, 44100, { resample, quality: 'high' });
    resampleWav(input, 44100, { resample });
    assert.deepEqual(calls, [{ ...settings, quality: 'high' }, settings]);
    const refused = { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: `The "quality" option must be 'lagrange' or 'high'; received 'sinc'` };
    assert.throws(() => resampleWav(Buffer.alloc(3), 44100, { quality: 'sinc' }), refused);
    assert.throws(() => resampleWav(input, 100, { quality: 'high' }),
      { code: 'GenericFailure', message: 'Input sample rate 48000 is more than 256 times the output sample rate 100' });
  });
});

describe('resampleWav: rounding and dither', () => {
  const { Resampler, DataType } = require('../index.js');
  const { SampleEncoder } = require('../wav-samples.js');
  const quiet = new Int16Array(4000 * 2).map((_, i) => Math.round(6 * Math.sin(i * 0.013)));
  const input = writeWav({ encoding: 'i16', sampleRate: 48000, channels: 2 }, quiet);
  const settings = { sampleRateInput: 48000, sampleRateOutput: 44100, channels: 2 };
  const floatsOut = (quality) => {
    const resampler = new Resampler({ ...settings, quality });
    const bytes = Buffer.concat([resampler.process(wav.toFloat32(Buffer.from(quiet.buffer), 'i16')), resampler.flush()]);
    return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  };
  const dataOf = (options) => readWav(resampleWav(input, 44100, options).wav).data;

  // 16-bit through the 16-bit stream, the others through floats and the JavaScript encoder: the
  // same rule either way.
  const cases = [
    ['lagrange truncates', { encoding: 'i24', quality: 'lagrange' }, 'i24', 'lagrange', 'truncate', 'none'],
    ['high rounds 24-bit', { encoding: 'i24', quality: 'high' }, 'i24', 'high', 'nearest', 'none'],
    ['high rounds 8-bit', { encoding: 'u8', quality: 'high' }, 'u8', 'high', 'nearest', 'none'],
    ['high rounds 32-bit', { encoding: 'i32', quality: 'high' }, 'i32', 'high', 'nearest', 'none'],
    ['high rounds 16-bit', { quality: 'high' }, 'i16', 'high', 'nearest', 'none'],
    ['tpdf dithers 16-bit', { dither: 'tpdf' }, 'i16', undefined, 'nearest', 'tpdf'],
    ['tpdf dithers 8-bit of high with a seed', { encoding: 'u8', quality: 'high', dither: 'tpdf', seed: 77 }, 'u8', 'high', 'nearest', 'tpdf'],
  ];
  for (const [name, options, encoding, quality, rounding, dither] of cases) {
    test(name, () => {
      const expected = new SampleEncoder(encoding, { rounding, dither, seed: options.seed }).encode(floatsOut(quality));
      assert.ok(dataOf(options).equals(expected));
    });
  }

  test('the same file twice; another seed gives another; float output is not dithered', () => {
    assert.ok(dataOf({ dither: 'tpdf' }).equals(dataOf({ dither: 'tpdf' })));
    assert.ok(!dataOf({ dither: 'tpdf', seed: 1 }).equals(dataOf({ dither: 'tpdf' })));
    assert.ok(dataOf({ encoding: 'f32', dither: 'tpdf' }).equals(dataOf({ encoding: 'f32' })));
    const i16Stream = new Resampler({ ...settings, type: DataType.I16, dither: 'tpdf' });
    assert.ok(dataOf({ dither: 'tpdf' }).equals(Buffer.concat([i16Stream.process(Buffer.from(quiet.buffer)), i16Stream.flush()])));
  });

  test('a bad dither or seed is refused before the file is read', () => {
    assert.throws(() => resampleWav(Buffer.alloc(3), 44100, { dither: 'yes' }),
      { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: "The \"dither\" option must be 'none' or 'tpdf'; received 'yes'" });
    assert.throws(() => resampleWav(Buffer.alloc(3), 44100, { dither: 'tpdf', seed: -2 }),
      { name: 'RangeError', code: 'ERR_OUT_OF_RANGE', message: 'The "seed" option must be an integer from 0 to 4294967295; received number -2' });
  });
});

describe('entries', () => {
  test('the ES module entry gives the names of the CommonJS one, and it as the default export', async () => {
    const esm = await import('../wav.mjs');
    assert.deepEqual(Object.keys(esm).filter((key) => key !== 'default').sort(), Object.keys(wav).sort());
    assert.equal(esm.default, wav);
    for (const key of Object.keys(wav)) assert.equal(esm[key], wav[key], key);
  });
});
