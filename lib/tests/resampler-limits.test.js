'use strict';

// The Resampler's lifetime and input checks: close() and what follows it, the refusal of an
// output that shares memory with the input (by address, whatever the objects), and
// maxOutputBytes at the edge of the numbers JavaScript holds exactly.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const { MessageChannel } = require('node:worker_threads');

const { Resampler } = require('../index.js');
const { sliceBytesFor } = require('../resampler.js');

const options = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 };

describe('Resampler.close', () => {
  test('every call after close() is an ERR_INVALID_STATE; closing again does nothing', () => {
    const resampler = new Resampler({ ...options, quality: 'high' });
    resampler.process(Buffer.alloc(4000));
    resampler.close();
    resampler.close();
    const calls = [
      ['process()', () => resampler.process(Buffer.alloc(8))],
      ['process()', () => resampler.process(Buffer.alloc(8), Buffer.alloc(1 << 16))],
      ['flush()', () => resampler.flush()],
      ['reset()', () => resampler.reset()],
      ['maxOutputBytes()', () => resampler.maxOutputBytes(8)],
      ['frameBytes', () => resampler.frameBytes],
    ];
    for (const [what, call] of calls) {
      assert.throws(call, { name: 'Error', code: 'ERR_INVALID_STATE', message: `${what} after close(); the Resampler's memory is released` });
    }
  });

  test('a flushed or fresh Resampler closes too', () => {
    const flushed = new Resampler(options);
    flushed.flush();
    flushed.close();
    new Resampler(options).close();
    assert.throws(() => flushed.reset(), { code: 'ERR_INVALID_STATE' });
  });

  test('Symbol.dispose is close(), for `using`', { skip: typeof Symbol.dispose !== 'symbol' && 'this runtime has no Symbol.dispose' }, () => {
    const resampler = new Resampler(options);
    assert.equal(resampler[Symbol.dispose], resampler.close);
    resampler[Symbol.dispose]();
    assert.throws(() => resampler.flush(), { code: 'ERR_INVALID_STATE' });
  });

  test('flush() frees the buffers only more input would use; reset() makes them again', () => {
    for (const quality of ['lagrange', 'high']) {
      const resampler = new Resampler({ ...options, quality });
      const input = Buffer.alloc(80000, 7);
      const first = Buffer.concat([resampler.process(input), resampler.flush()]);
      resampler.reset();
      const again = Buffer.concat([resampler.process(input), resampler.flush()]);
      assert.ok(again.equals(first), quality);
      resampler.close();
    }
  });
});

describe('the overlap of output and input', () => {
  const overlapping = { name: 'Error', code: 'ERR_INVALID_ARG_VALUE', message: 'The "output" argument overlaps the "input" argument' };

  test('a SharedArrayBuffer that came back through a MessageChannel is the same memory', async () => {
    const shared = new SharedArrayBuffer(1 << 16);
    const { port1, port2 } = new MessageChannel();
    port1.postMessage(shared);
    const [received] = await once(port2, 'message');
    port1.close();
    assert.notEqual(received, shared);
    const resampler = new Resampler(options);
    // Overlaps by one byte at either end, or not at all where the ranges only touch.
    const cases = [
      [new Uint8Array(shared, 0, 1000), new Uint8Array(received, 999), true],
      [new Float32Array(shared, 4096, 250), new DataView(received, 0, 4097), true],
      [new Uint8Array(shared, 8000, 1000), new Uint8Array(received, 0, 8000), false],
      [new Uint8Array(shared, 0, 1000), new Uint8Array(received, 1000), false],
    ];
    for (const [input, output, overlaps] of cases) {
      if (overlaps) assert.throws(() => resampler.process(input, output), overlapping);
      else resampler.process(input, output);
    }
  });

  test('an empty view overlaps nothing', () => {
    const bytes = Buffer.alloc(1 << 16);
    const resampler = new Resampler(options);
    assert.equal(resampler.process(bytes.subarray(100, 100), bytes).length, 0);
  });
});

describe('maxOutputBytes at the edge of exact numbers', () => {
  const steep = { sampleRateInput: 1, sampleRateOutput: 768000, channels: 255, quality: 'high' };

  test('an answer above Number.MAX_SAFE_INTEGER is a RangeError, never a smaller number', () => {
    const resampler = new Resampler(steep);
    const atZero = resampler.maxOutputBytes(0);
    for (const bytes of [2 ** 53 - 1, 2 ** 40, 1.2e10]) {
      assert.throws(() => resampler.maxOutputBytes(bytes), {
        name: 'RangeError',
        code: 'ERR_OUT_OF_RANGE',
        message: `The output of ${bytes} bytes of input may exceed Number.MAX_SAFE_INTEGER bytes`,
      });
    }
    // Below the edge, the bound grows with the input and holds the exact output length.
    let previous = atZero;
    for (const bytes of [1, 1020, 1e6, 1e8, 1e10]) {
      const most = resampler.maxOutputBytes(bytes);
      assert.ok(Number.isSafeInteger(most) && most >= previous, `${bytes}`);
      const frames = BigInt(Math.floor(bytes / 1020));
      assert.ok(BigInt(most) >= frames * 768000n * 1020n, `${bytes} holds its output`);
      previous = most;
    }
  });

  test('large inputs at an ordinary ratio: exact, not rounded to a double product', () => {
    const resampler = new Resampler({ sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1, quality: 'lagrange' });
    for (const bytes of [2 ** 53 - 1 - 2 ** 50, 2 ** 52 + 3, 4 * 44100 * 1e9 + 4]) {
      const most = BigInt(resampler.maxOutputBytes(bytes));
      const frames = BigInt(Math.floor(bytes / 4));
      const length = (frames * 48000n) / 44100n;
      // The whole-number bound: the length of the stream, plus the frames a call may give
      // early (17 more input frames and the delay), plus two.
      const bound = ((frames + 17n) * 48000n + 44099n) / 44100n + 4n + 2n;
      assert.ok(most >= length * 4n, `${bytes}`);
      assert.equal(most, bound * 4n, `${bytes}`);
    }
  });

  test('sliceBytesFor: the largest whole-frame slice whose output fits the room', () => {
    const resampler = new Resampler({ sampleRateInput: 8000, sampleRateOutput: 768000, channels: 2, quality: 'high' });
    for (const room of [1 << 20, 4 << 20, 5_000_000]) {
      const slice = sliceBytesFor(resampler, room);
      assert.equal(slice % resampler.frameBytes, 0);
      assert.ok(resampler.maxOutputBytes(slice) <= room);
      assert.ok(resampler.maxOutputBytes(slice + resampler.frameBytes) > room, `${room}`);
    }
    const down = new Resampler({ sampleRateInput: 768000, sampleRateOutput: 3000, channels: 1, quality: 'high' });
    assert.ok(sliceBytesFor(down, 1 << 20) > 200 * (1 << 20) * 0.9, 'downsampling: slices far larger than the room');
    assert.throws(() => sliceBytesFor(new Resampler(steep), 1 << 24), {
      name: 'RangeError',
      code: 'ERR_OUT_OF_RANGE',
      message: `One frame's output may take ${new Resampler(steep).maxOutputBytes(1020)} bytes, more than the room of ${1 << 24} bytes`,
    });
  });
});
