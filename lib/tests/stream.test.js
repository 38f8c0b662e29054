'use strict';

// createResampleStream under load: chunks of any size converted in bounded slices with
// backpressure between them, any ratio in one room, chunks that are no
// bytes refused as process() refuses them, and the Resampler closed at the stream's end and on
// destroy.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const { setImmediate: tick } = require('node:timers/promises');

const { DataType, Resampler, createResampleStream } = require('../index.js');
const { SLICE_ROOM_BYTES } = require('../resampler.js');
const { random, signal } = require('./stream-support.js');

async function collect(stream, chunks) {
  const out = [];
  stream.on('data', (chunk) => out.push(chunk));
  const ended = once(stream, 'end');
  for (const chunk of chunks) stream.write(chunk);
  stream.end();
  await ended;
  return out;
}

describe('createResampleStream in slices', () => {
  // 96 times the rate: a chunk of 512 KiB gives 48 MiB, more than one room.
  const steep = { sampleRateInput: 8000, sampleRateOutput: 768000, channels: 1, type: DataType.F32, quality: 'high' };
  const input = signal(131072, 1, DataType.F32, random(21));

  test('a chunk whose output exceeds the room converts in slices, with the same bytes', async () => {
    const resampler = new Resampler(steep);
    const expected = Buffer.concat([resampler.process(input), resampler.flush()]);
    const out = await collect(createResampleStream(steep), [input]);
    assert.ok(out.length >= 3, `${out.length} pieces`);
    assert.ok(out.every((chunk) => chunk.length <= SLICE_ROOM_BYTES), 'no piece larger than the room');
    assert.ok(Buffer.concat(out).equals(expected));
  });

  test('the next piece waits while the readable side is full', async () => {
    const stream = createResampleStream(steep);
    stream.write(input);
    await tick();
    // One room's output is buffered, not the chunk's.
    const first = stream.readableLength;
    assert.ok(first > 0 && first <= SLICE_ROOM_BYTES, `${first} bytes buffered`);
    const out = [];
    stream.on('data', (chunk) => out.push(chunk));
    stream.end();
    await once(stream, 'end');
    assert.equal(Buffer.concat(out).length, Math.trunc((input.length / 4) * 96) * 4);
  });

  test('settings whose one frame outgrows the room convert in it: 1 -> 768000 Hz high, a 64 KiB chunk', async () => {
    for (const [settings, frame] of [
      [{ sampleRateInput: 1, sampleRateOutput: 768000, channels: 1, quality: 'high' }, 4],
      [{ sampleRateInput: 1, sampleRateOutput: 768000, channels: 255, type: DataType.I16, quality: 'high' }, 510],
    ]) {
      const chunk = signal(65536 / frame, settings.channels, settings.type ?? DataType.F32, random(9));
      assert.ok(new Resampler(settings).maxOutputBytes(frame) > SLICE_ROOM_BYTES, 'one frame outgrows the room');
      // The first frames one at a time, each into a Buffer of its own: the prefix to match.
      const resampler = new Resampler(settings);
      const expected = Buffer.concat([0, 1, 2].map((i) => resampler.process(chunk.subarray(i * frame, (i + 1) * frame))));
      const stream = createResampleStream(settings);
      let written = false;
      stream.write(chunk, () => { written = true; });
      const out = [];
      let length = 0;
      for await (const piece of stream) {
        // The readable side holds about one room, however much the chunk gives.
        assert.ok(stream.readableLength <= 2 * SLICE_ROOM_BYTES, `${stream.readableLength} bytes buffered`);
        out.push(piece);
        length += piece.length;
        if (length >= expected.length) break;
      }
      assert.equal(written, false, 'the chunk is still being converted');
      assert.ok(Buffer.concat(out).subarray(0, expected.length).equals(expected));
    }
  });

  test('every Lagrange setting fits: 255 channels of F32 at 512 times the rate', async () => {
    const settings = { sampleRateInput: 1, sampleRateOutput: 512, channels: 255, type: DataType.F32, quality: 'lagrange' };
    const chunk = signal(64, 255, DataType.F32, random(4));
    const resampler = new Resampler(settings);
    const expected = Buffer.concat([resampler.process(chunk), resampler.flush()]);
    assert.ok(Buffer.concat(await collect(createResampleStream(settings), [chunk])).equals(expected));
  });
});

describe('createResampleStream and its chunks', () => {
  const options = { sampleRateInput: 48000, sampleRateOutput: 44100, channels: 2, type: DataType.I16 };

  test('a string is refused as process() refuses it, not read as UTF-8', async () => {
    const expected = (() => {
      try {
        new Resampler(options).process('abcd');
      } catch (error) {
        return error;
      }
      return undefined;
    })();
    for (const [chunk, encoding] of [['abcd', 'utf8'], ['61626364', 'hex'], ['abcd', undefined]]) {
      const stream = createResampleStream(options);
      stream.write(chunk, encoding);
      const [error] = await once(stream, 'error');
      assert.equal(error.name, 'TypeError');
      assert.equal(error.code, 'ERR_INVALID_ARG_TYPE');
      assert.equal(error.message, expected.message);
    }
  });

  test('an object is refused as process() refuses it; any view is taken as its bytes', async () => {
    const stream = createResampleStream(options);
    assert.throws(() => stream.write({ length: 4 }), {
      name: 'TypeError',
      code: 'ERR_INVALID_ARG_TYPE',
      message: 'The "input" argument must be a Buffer, a TypedArray or a DataView; received an instance of Object',
    });
    const input = signal(4000, 2, DataType.I16, random(9));
    const samples = new Int16Array(input.buffer, input.byteOffset, input.length / 2);
    const resampler = new Resampler(options);
    const expected = Buffer.concat([resampler.process(input), resampler.flush()]);
    const views = [samples.subarray(0, 3001), new DataView(input.buffer, input.byteOffset + 6002, input.length - 6002)];
    assert.ok(Buffer.concat(await collect(stream, views)).equals(expected));
  });

  test('the Resampler is closed at the end after flush, and on destroy', async (t) => {
    const close = t.mock.method(Resampler.prototype, 'close');
    const closed = () => new Set(close.mock.calls.map((call) => call.this)).size;
    const stream = createResampleStream(options);
    let atEnd = 0;
    stream.on('end', () => {
      atEnd = closed();
    });
    await collect(stream, [Buffer.alloc(4000)]);
    assert.equal(atEnd, 1, 'by the end');
    const dropped = createResampleStream(options);
    dropped.write(Buffer.alloc(4000));
    dropped.destroy();
    await once(dropped, 'close');
    assert.equal(closed(), 2, 'on destroy');
    const failed = createResampleStream(options);
    failed.on('error', () => {});
    const shut = new Promise((resolve) => failed.on('close', resolve));
    failed.write('x');
    await shut;
    assert.equal(closed(), 3, 'on an error');
  });
});
