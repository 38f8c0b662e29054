'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { looksLikeWav, parseWav, encodeWav } = require('../wav.js');
const { riff, fmt, wavFile } = require('./wav-fixtures.js');

const pcm16 = { tag: 1, channels: 2, rate: 44100, bits: 16 };
const frames = (count, frameBytes) => Buffer.from(Array.from({ length: count * frameBytes }, (_, i) => (i * 7 + 1) & 0xff));

describe('parseWav', () => {
  const formats = [
    ['16-bit PCM', { tag: 1, channels: 1, rate: 8000, bits: 16 }, { encoding: 'i16', sampleRate: 8000, channels: 1, extensible: null }],
    ['32-bit float', { tag: 3, channels: 2, rate: 48000, bits: 32 }, { encoding: 'f32', sampleRate: 48000, channels: 2, extensible: null }],
    ['extensible 16-bit PCM', { tag: 0xfffe, subformat: 1, channels: 6, rate: 44100, bits: 16, mask: 0x3f },
      { encoding: 'i16', sampleRate: 44100, channels: 6, extensible: { validBits: 16, channelMask: 0x3f } }],
    ['extensible float', { tag: 0xfffe, subformat: 3, channels: 2, rate: 65535, bits: 32, mask: 3 },
      { encoding: 'f32', sampleRate: 65535, channels: 2, extensible: { validBits: 32, channelMask: 3 } }],
  ];
  for (const [name, layout, expected] of formats) {
    test(`reads the format of ${name}`, () => {
      const data = frames(3, (layout.channels * layout.bits) / 8);
      const wav = parseWav(wavFile(layout, data));
      assert.deepEqual(wav.format, expected);
      assert.deepEqual(wav.data, data);
    });
  }

  const data = frames(5, 4);
  const layouts = [
    ['unknown chunks before fmt and before data', [['JUNK', Buffer.alloc(28)], ['fmt ', fmt(pcm16)], ['LIST', Buffer.from('INFOISFT')], ['data', data]]],
    ['an odd-sized chunk followed by its padding byte', [['fmt ', fmt(pcm16)], ['note', Buffer.from('odd')], ['data', data]]],
    ['data before fmt', [['data', data], ['fmt ', fmt(pcm16)]]],
    ['a chunk after data', [['fmt ', fmt(pcm16)], ['data', data], ['cue ', Buffer.alloc(12)]]],
    ['a second fmt chunk, ignored', [['fmt ', fmt(pcm16)], ['fmt ', fmt({ tag: 1, bits: 8 })], ['data', data]]],
  ];
  for (const [name, chunks] of layouts) {
    test(`finds the samples past ${name}`, () => {
      const wav = parseWav(riff(chunks));
      assert.equal(wav.format.channels, 2);
      assert.deepEqual(wav.data, data);
    });
  }

  test('does not trust the RIFF size and ignores bytes after the last whole chunk', () => {
    const bytes = Buffer.concat([riff([['fmt ', fmt(pcm16)], ['data', data]], { riffSize: 0 }), Buffer.from('TAG')]);
    assert.deepEqual(parseWav(bytes).data, data);
  });

  test('cuts a data chunk that claims more than the file holds at the end of the file, to whole frames', () => {
    const bytes = riff([['fmt ', fmt(pcm16)], ['data', data.subarray(0, 18), 1000]]);
    const wav = parseWav(bytes);
    assert.deepEqual(wav.data, data.subarray(0, 16));
    assert.equal(wav.declaredDataBytes, 1000);
    assert.equal(wav.dataChunkBytes, 18);
  });

  test('stops at a cut-off chunk once fmt and data are known', () => {
    const bytes = riff([['fmt ', fmt(pcm16)], ['data', data], ['LIST', Buffer.alloc(4), 500]]);
    assert.deepEqual(parseWav(bytes).data, data);
  });

  const refused = (message) => ({ code: 'WAV_UNSUPPORTED', message });
  const broken = (message) => ({ code: 'WAV_INVALID', message });
  const only = '; only 16-bit PCM and 32-bit float can be resampled';
  const errors = [
    ['8-bit PCM', wavFile({ bits: 8 }, frames(2, 1)), refused(`unsupported WAV format: 8-bit PCM${only}`)],
    ['24-bit PCM', wavFile({ bits: 24 }, frames(2, 3)), refused(`unsupported WAV format: 24-bit PCM${only}`)],
    ['32-bit integer PCM', wavFile({ bits: 32 }, frames(2, 4)), refused(`unsupported WAV format: 32-bit PCM${only}`)],
    ['24-bit extensible', wavFile({ tag: 0xfffe, subformat: 1, bits: 24 }, frames(2, 3)),
      refused(`unsupported WAV format: 24-bit PCM (extensible)${only}`)],
    ['64-bit float', wavFile({ tag: 3, bits: 64 }, frames(2, 8)), refused(`unsupported WAV format: 64-bit float${only}`)],
    ['mu-law', wavFile({ tag: 7, bits: 8 }, frames(2, 1)), refused(`unsupported WAV format: mu-law${only}`)],
    ['an unnamed format tag', wavFile({ tag: 0x1234, bits: 16 }, frames(2, 2)), refused(`unsupported WAV format: format tag 0x1234${only}`)],
    ['an extensible subformat that is not a known GUID', wavFile({ tag: 0xfffe, guid: 'ab'.repeat(16) }, frames(2, 2)),
      refused(`unsupported WAV format: extensible with subformat ${'ab'.repeat(16)}`)],
    ['RIFX', riff([], { magic: 'RIFX' }), refused('unsupported WAV format: big-endian RIFX')],
    ['RF64', riff([], { magic: 'RF64' }), refused('unsupported WAV format: RF64')],
    ['a sample rate above 65535', wavFile({ rate: 96000 }, frames(2, 2)),
      refused('sample rate 96000 Hz is above 65535 Hz, the highest rate the resampler takes')],
    ['256 channels', wavFile({ channels: 256 }, frames(1, 512)), refused('256 channels; at most 255 can be resampled')],
    ['a RIFF file of another form', riff([], { form: 'AVI ' }), broken("RIFF file of form 'AVI ', not a WAVE file")],
    ['a header of 10 bytes', Buffer.from('RIFF\x24\x00\x00\x00WA', 'latin1'), broken('truncated WAV header (10 bytes)')],
    ['a file cut inside the fmt chunk', wavFile(pcm16, data).subarray(0, 30),
      broken("truncated WAV header: the 'fmt ' chunk runs past the end of the file")],
    ['a file cut inside a chunk header', wavFile(pcm16, data).subarray(0, 16), broken('truncated WAV header')],
    ['an unknown chunk that runs past the end before data', riff([['fmt ', fmt(pcm16)], ['LIST', Buffer.alloc(4), 99]]),
      broken("truncated WAV header: the 'LIST' chunk runs past the end of the file")],
    ['no data chunk', riff([['fmt ', fmt(pcm16)]]), broken('WAV file has no data chunk')],
    ['no fmt chunk', riff([['data', data]]), broken('WAV file has no fmt chunk')],
    ['a fmt chunk of 14 bytes', riff([['fmt ', fmt(pcm16).subarray(0, 14)], ['data', data]]),
      broken('fmt chunk too short (14 bytes, at least 16 needed)')],
    ['an extensible fmt chunk of 18 bytes', riff([['fmt ', fmt({ tag: 0xfffe, subformat: 1 }).subarray(0, 18)], ['data', data]]),
      broken('extensible fmt chunk too short (18 bytes, 40 needed)')],
    ['0 channels', wavFile({ channels: 0, blockAlign: 0 }, data), broken('fmt chunk gives 0 channels')],
    ['a block align that does not fit the channels', wavFile({ channels: 2, blockAlign: 2 }, data),
      broken('fmt chunk gives a block align of 2 bytes; 2 channels of 16 bits need 4')],
    ['a sample rate of 0', wavFile({ rate: 0 }, data), broken('fmt chunk gives a sample rate of 0 Hz')],
  ];
  for (const [name, bytes, expected] of errors) {
    test(`refuses ${name}`, () => {
      assert.throws(() => parseWav(bytes), expected);
    });
  }
});

describe('looksLikeWav', () => {
  const cases = [
    ['RIFF', true], ['RIFX', true], ['RF64', true], ['RIF', false], ['riff', false], ['\x00\x00\x00\x00', false], ['', false],
  ];
  for (const [head, expected] of cases) {
    test(`${JSON.stringify(head)}: ${expected}`, () => assert.equal(looksLikeWav(Buffer.from(head, 'latin1')), expected));
  }
});

describe('encodeWav', () => {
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
    const data = Buffer.alloc(3 * 2 * 4);
    const [header] = encodeWav({ encoding: 'f32', sampleRate: 44100, channels: 2, extensible: null }, data);
    assert.equal(header.length, 58);
    assert.equal(header.readUInt32LE(16), 18);
    assert.equal(header.readUInt16LE(20), 3);
    assert.equal(header.readUInt16LE(36), 0);
    assert.equal(header.toString('latin1', 38, 42), 'fact');
    assert.equal(header.readUInt32LE(46), 3);
    assert.equal(header.readUInt32LE(4), 58 - 8 + data.length);
  });

  const roundTrips = [
    ['16-bit PCM', { encoding: 'i16', sampleRate: 22050, channels: 1, extensible: null }, 2],
    ['float', { encoding: 'f32', sampleRate: 96, channels: 3, extensible: null }, 12],
    ['extensible 16-bit with its channel mask', { encoding: 'i16', sampleRate: 44100, channels: 6, extensible: { validBits: 16, channelMask: 0x60f } }, 12],
    ['extensible float', { encoding: 'f32', sampleRate: 8000, channels: 2, extensible: { validBits: 32, channelMask: 3 } }, 8],
  ];
  for (const [name, format, frameBytes] of roundTrips) {
    test(`reads back what it writes: ${name}`, () => {
      const data = frames(4, frameBytes);
      const wav = parseWav(Buffer.concat(encodeWav(format, data)));
      assert.deepEqual(wav.format, format);
      assert.deepEqual(wav.data, data);
    });
  }

  test('writes full-width valid bits for an extensible input that used fewer', () => {
    const [header] = encodeWav({ encoding: 'i16', sampleRate: 8000, channels: 1, extensible: { validBits: 12, channelMask: 4 } }, Buffer.alloc(2));
    assert.equal(header.readUInt16LE(38), 16);
    assert.equal(header.readUInt32LE(40), 4);
  });
});
