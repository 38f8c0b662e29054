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
    // With no input it is the one-piece flush, whose lookahead tail outgrows a call's frames.
    assert.ok(atZero > resampler.maxOutputBytes(1020), 'the flush tail');
    // Below the edge, the bound grows with the input and holds the exact output length.
    let previous = 0;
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

describe('flush() in pieces', () => {
  const { random, signal } = require('./stream-support.js');
  const { DataType } = require('../index.js');
  const cases = [
    ['lagrange, stereo F32, 44100 -> 48000 Hz', { ...options }, 3001, 3],
    ['lagrange, 3 channels I16, 1 -> 512 Hz', { sampleRateInput: 1, sampleRateOutput: 512, channels: 3, type: DataType.I16 }, 40, 1],
    ['high, stereo F32, 8000 -> 768000 Hz', { sampleRateInput: 8000, sampleRateOutput: 768000, channels: 2, quality: 'high' }, 500, 5],
    ['high, mono F32, 1 -> 768000 Hz', { sampleRateInput: 1, sampleRateOutput: 768000, channels: 1, quality: 'high' }, 2, 2],
    ['high, 5 channels F32, 48000 -> 8000 Hz', { sampleRateInput: 48000, sampleRateOutput: 8000, channels: 5, quality: 'high' }, 4000, 7],
  ];
  for (const [name, settings, frames, extra] of cases) {
    test(`${name}: rooms of random sizes give the bytes of one flush()`, () => {
      const next = random(frames);
      const input = signal(frames + 1, settings.channels, settings.type ?? DataType.F32, next).subarray(0, -extra);
      const whole = new Resampler(settings);
      const expected = Buffer.concat([whole.process(input), whole.flush()]);
      for (let round = 0; round < 3; round++) {
        const resampler = new Resampler(settings);
        const parts = [resampler.process(input)];
        const frame = resampler.frameBytes;
        let calls = 0;
        do {
          // From one frame (and an odd byte, at an odd offset) to a few thousand.
          const size = frame + Math.floor(next() ** 3 * 4000 * frame) + (next() < 0.3 ? 1 : 0);
          const room = Buffer.alloc(size + 1).subarray(next() < 0.3 ? 1 : 0);
          parts.push(Buffer.from(resampler.flush(room)));
          calls++;
        } while (resampler.flushing);
        assert.ok(Buffer.concat(parts).equals(expected), `round ${round}, ${calls} calls`);
        assert.ok(calls > 1 || expected.length - parts[0].length < 4000 * frame, 'in pieces');
        assert.throws(() => resampler.flush(), { code: 'ERR_INVALID_STATE', message: 'flush() after flush(); call reset() to start a new stream' });
      }
    });
  }

  test('a flushing stream refuses process(), takes no room short of a frame, and reset() drops the rest', () => {
    const settings = { sampleRateInput: 1, sampleRateOutput: 768000, channels: 2, quality: 'high' };
    const resampler = new Resampler(settings);
    const input = signal(3, 2, DataType.F32, random(3));
    const expected = Buffer.concat([resampler.process(input), resampler.flush()]);
    resampler.reset();
    resampler.process(input);
    assert.equal(resampler.flushing, false);
    assert.equal(resampler.flush(Buffer.alloc(1 << 20)).length, 1 << 20);
    assert.equal(resampler.flushing, true);
    assert.equal(resampler.maxOutputBytes(), expected.length - (1 << 20), 'while flushing, the rest');
    assert.throws(() => resampler.process(input), { code: 'ERR_INVALID_STATE', message: 'process() after flush(); call reset() to start a new stream' });
    assert.throws(() => resampler.flush(Buffer.alloc(7)), {
      name: 'RangeError', code: 'ERR_OUT_OF_RANGE', message: 'The "output" argument holds 7 bytes; flush() needs room for a frame of 8 bytes',
    });
    // The rest, without an output, at once.
    assert.equal(resampler.flush().length, expected.length - (1 << 20));
    assert.equal(resampler.flushing, false);
    resampler.reset();
    resampler.process(input);
    resampler.flush(Buffer.alloc(8));
    resampler.reset();
    assert.ok(Buffer.concat([resampler.process(input), resampler.flush()]).equals(expected), 'a new stream after reset()');
    // An empty stream takes an empty output.
    assert.equal(new Resampler(settings).flush(Buffer.alloc(0)).length, 0);
  });
});

describe('room for a call at extreme ratios', () => {
  const steep = { sampleRateInput: 1, sampleRateOutput: 768000, channels: 1, quality: 'high' };

  test('process() needs room for its own frames, not for the flush\'s lookahead', () => {
    const resampler = new Resampler(steep);
    // A call of one frame gives at most three input frames' worth (the frame a kept partial
    // frame completes, and rounding), where the flush's tail is some 66.
    const most = resampler.maxOutputBytes(4);
    assert.ok(most <= (3 * 768000 + 2) * 4, `${most}`);
    assert.ok(resampler.maxOutputBytes() > 60 * 768000 * 4, 'the flush tail');
    const room = Buffer.alloc(most);
    let given = 0;
    for (let i = 0; i < 80; i++) given += resampler.process(Buffer.from(new Float32Array([0.25]).buffer), room).length;
    assert.equal(given + resampler.flush().length, 80 * 768000 * 4);
  });

  // Node 22 and later hold up to 2^53 - 1 bytes in a Buffer: past that the bound itself is refused.
  const bufferHolds = require('node:buffer').constants.MAX_LENGTH;
  test('process() and flush() without an output past what a Buffer holds: a RangeError in the caller\'s terms',
    { skip: bufferHolds > 2 ** 33 && `this Node's Buffers hold ${bufferHolds} bytes, more than a call can be made to give` }, () => {
    const { constants: { MAX_LENGTH } } = require('node:buffer');
    // 255 channels of F32 at 1 -> 768000 Hz: 783 MB per input frame.
    const resampler = new Resampler({ ...steep, channels: 255 });
    const frames = Math.ceil(MAX_LENGTH / (768000 * 1020)) + 1;
    // What the call may give as of now: the stream's whole length, below its bound.
    const most = frames * 768000 * 1020;
    assert.ok(most > MAX_LENGTH && most <= resampler.maxOutputBytes(frames * 1020));
    assert.throws(() => resampler.process(Buffer.alloc(frames * 1020)), {
      name: 'RangeError',
      code: 'ERR_OUT_OF_RANGE',
      message: `The output of this call may reach ${most} bytes, more than a Buffer holds; pass process() smaller pieces or an output to fill`,
    });
    // Eight frames, one a call: each call's room is a few GB that the lookahead leaves
    // untouched (the frames wait for 66 more input frames), so this takes no memory.
    const room = Buffer.alloc(MAX_LENGTH);
    for (let i = 0; i < 8; i++) assert.equal(resampler.process(Buffer.alloc(1020), room).length, 0);
    assert.ok(8 * 768000 * 1020 > MAX_LENGTH, 'the rest outgrows a Buffer');
    assert.throws(() => resampler.flush(), {
      name: 'RangeError',
      code: 'ERR_OUT_OF_RANGE',
      message: /^The output of this call may reach \d+ bytes, more than a Buffer holds; pass flush\(\) an output to fill, and call it again while flushing is true$/,
    });
    // Refused before anything is taken: a piece of the rest still comes.
    assert.equal(resampler.flush(Buffer.alloc(1 << 20)).length, (1 << 20) - ((1 << 20) % 1020));
    assert.equal(resampler.flushing, true);
  });

  test('an allocation that fails is the same RangeError, not Node\'s', (t) => {
    const resampler = new Resampler(steep);
    t.mock.method(Buffer, 'allocUnsafe', () => { throw new RangeError('Array buffer allocation failed'); });
    assert.throws(() => resampler.process(Buffer.alloc(4)), {
      name: 'RangeError',
      code: 'ERR_OUT_OF_RANGE',
      message: /^The output of this call may reach \d+ bytes, more than this process could allocate; pass process\(\) smaller pieces or an output to fill$/,
    });
  });
});
