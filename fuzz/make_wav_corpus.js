'use strict';

// Writes the seed inputs of the WAV reader fuzzer to fuzz/corpus/wav: small files of every
// encoding, plain and extensible, RIFF and RF64, with the chunk layouts and damage the reader must
// handle. Run again after a change of the set; the files are committed.

const fs = require('node:fs');
const path = require('node:path');

const { writeWav, wavHeader } = require('../lib/wav.js');
const { riff, fmt, ds64 } = require('../lib/tests/wav-fixtures.js');

const frames = (count, frameBytes) => Buffer.from(Array.from({ length: count * frameBytes }, (_, i) => (i * 37 + 11) & 0xff));
const pcm16 = { tag: 1, channels: 2, rate: 44100, bits: 16 };
const rf64 = (chunks, magic = 'RF64') => riff(chunks, { magic, riffSize: 0xffffffff });

const inputs = {
  'u8-mono-odd': writeWav({ encoding: 'u8', sampleRate: 8000, channels: 1 }, frames(7, 1)),
  'i16-stereo': writeWav({ encoding: 'i16', sampleRate: 44100, channels: 2 }, frames(6, 4)),
  'i24-extensible-6ch': writeWav({ encoding: 'i24', sampleRate: 96000, channels: 6, extensible: { validBits: 20, channelMask: 0x3f } }, frames(2, 18)),
  'i32-extensible-mono': writeWav({ encoding: 'i32', sampleRate: 192000, channels: 1, extensible: { channelMask: 4 } }, frames(3, 4)),
  'f32-stereo-fact': writeWav({ encoding: 'f32', sampleRate: 48000, channels: 2 }, frames(3, 8)),
  'f64-extensible': writeWav({ encoding: 'f64', sampleRate: 768000, channels: 2, extensible: { channelMask: 3 } }, frames(2, 16)),
  'i16-255ch': writeWav({ encoding: 'i16', sampleRate: 1, channels: 255 }, frames(1, 510)),
  'unknown-size': Buffer.concat([wavHeader({ encoding: 'i16', sampleRate: 22050, channels: 1 }), frames(9, 2)]),
  'rf64-header-5gib': Buffer.concat([wavHeader({ encoding: 'f32', sampleRate: 44100, channels: 2 }, 5 * 2 ** 30), frames(4, 8)]),
  'rf64-table': rf64([['ds64', ds64({ dataSize: 12, table: [['LIST', 4]] })], ['LIST', Buffer.alloc(4), 0xffffffff], ['fmt ', fmt(pcm16)], ['data', frames(3, 4), 0xffffffff]]),
  'bw64-to-the-end': rf64([['ds64', ds64({ dataSize: 0xffffffffffffffffn })], ['fmt ', fmt({ tag: 3, bits: 32 })], ['data', frames(5, 4), 0xffffffff]], 'BW64'),
  'chunks-around-data': riff([['JUNK', Buffer.alloc(28)], ['fmt ', fmt(pcm16)], ['LIST', Buffer.from('INFOISFT\x03\x00\x00\x00ab\x00\x00', 'latin1')],
    ['odd ', Buffer.from('x')], ['data', frames(4, 4)], ['cue ', Buffer.alloc(12)]]),
  'truncated-data': riff([['fmt ', fmt({ tag: 1, channels: 3, bits: 24 })], ['data', frames(3, 9).subarray(0, 25), 900]]),
  'partial-frame': riff([['fmt ', fmt(pcm16)], ['data', frames(3, 4).subarray(0, 10)], ['LIST', Buffer.alloc(2)]]),
  'extensible-unknown-guid': riff([['fmt ', fmt({ tag: 0xfffe, guid: '0100000000001000800000aa00389b72' })], ['data', frames(2, 2)]]),
  'mu-law': riff([['fmt ', fmt({ tag: 7, bits: 8 })], ['fact', Buffer.alloc(4)], ['data', frames(4, 1)]]),
  'data-before-fmt': riff([['data', frames(2, 4)], ['fmt ', fmt(pcm16)]]),
  'cut-in-fmt': writeWav({ encoding: 'i16', sampleRate: 8000, channels: 1 }, frames(2, 2)).subarray(0, 30),
  // The sizes a recorder leaves when it is killed before it writes them: samples past a size of 0.
  'data-size-zero': riff([['fmt ', fmt(pcm16)], ['data', Buffer.concat([Buffer.alloc(8), frames(40, 4)]), 0]], { riffSize: 36 }),
  'data-size-short': riff([['fmt ', fmt({ tag: 1, channels: 3, bits: 24 })], ['data', Buffer.concat([Buffer.alloc(18), frames(7, 9)]), 9]]),
  'data-size-zero-header-only': riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0)]], { riffSize: 36 }),
  'data-size-zero-then-list': riff([['fmt ', fmt(pcm16)], ['data', Buffer.alloc(0)], ['LIST', Buffer.from('INFOISFT\x02\x00\x00\x00ab', 'latin1')]]),
  'data-odd-no-padding-then-list': Buffer.concat([riff([['fmt ', fmt({ tag: 1, bits: 8 })], ['data', Buffer.alloc(0), 5]]), frames(5, 1),
    riff([['LIST', Buffer.alloc(4)]]).subarray(12)]),
  'rf64-ds64-size-zero': rf64([['ds64', ds64({})], ['fmt ', fmt(pcm16)], ['data', Buffer.concat([Buffer.alloc(4), frames(6, 4)]), 0xffffffff]]),
  'rf64-ds64-size-2-63': rf64([['ds64', ds64({ dataSize: 2n ** 63n })], ['fmt ', fmt(pcm16)], ['data', frames(3, 4), 0xffffffff]]),
  // Metadata: INFO lists and bext kept before and after the data, other lists and chunks named.
  'metadata-around-data': riff([['fmt ', fmt(pcm16)], ['LIST', Buffer.from('INFOICMT\x03\x00\x00\x00ab\x00', 'latin1')], ['bext', Buffer.alloc(346)],
    ['cue ', Buffer.alloc(28)], ['data', frames(3, 4)], ['LIST', Buffer.from('adtllabl\x04\x00\x00\x00\x01\x00\x00\x00', 'latin1')],
    ['smpl', Buffer.alloc(36)], ['LIST', Buffer.from('INFOINAM\x01\x00\x00\x00x', 'latin1')], ['bext', Buffer.alloc(5)]]),
  'metadata-cut-after-data': Buffer.concat([riff([['fmt ', fmt(pcm16)], ['data', frames(2, 4)]]), Buffer.from('bext\x40\x00\x00\x00abc', 'latin1')]),
  'metadata-short-list': riff([['fmt ', fmt(pcm16)], ['LIST', Buffer.from('IN', 'latin1')], ['bext', Buffer.alloc(0)], ['data', frames(2, 4)]]),
  'odd-chunk-no-padding': Buffer.concat([riff([['fmt ', fmt(pcm16)], ['note', Buffer.from('odd')]]).subarray(0, -1), riff([['data', frames(3, 4)]]).subarray(12)]),
};

const folder = path.join(__dirname, 'corpus', 'wav');
fs.mkdirSync(folder, { recursive: true });
for (const [name, bytes] of Object.entries(inputs)) fs.writeFileSync(path.join(folder, `${name}.wav`), bytes);
console.log(`wrote ${Object.keys(inputs).length} inputs to ${folder}`);
