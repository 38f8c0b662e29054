'use strict';

// Resampler: a stateful resampler for audio that arrives in pieces. Each process() takes the
// next bytes of interleaved input (a chunk may end anywhere, even inside a sample: the rest is
// kept for the next call) and gives the output frames that are ready; flush() ends the stream
// and gives the rest, so that a flushed stream holds exactly trunc(N * rateOut / rateIn) frames
// for its N input frames. With quality 'lagrange', the one-shot functions' result for the same
// whole input is a bit-identical prefix of it; the rest is what the engine gives for the input
// followed by silence.
//
// Output goes to a new Buffer, or to memory the caller owns (any ArrayBufferView, sized with
// maxOutputBytes()), returned as a view of just the bytes written.
//
// quality: 'high' (the default: a band-limited converter) or 'lagrange' (the one-shot functions'
// engine; same length, frame k at the same time position, its own rate limits).

const { NativeResampler } = require('./native.js');
const { qualityCode } = require('./quality.js');

function codedError(Type, code, message) {
  const error = new Type(message);
  error.code = code;
  return error;
}

function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'object') return `an instance of ${value.constructor?.name ?? 'Object'}`;
  return `type ${typeof value}`;
}

// A view over a detached ArrayBuffer has no bytes left to read or write.
function isDetached(view) {
  if (view.byteLength !== 0 || view.buffer.byteLength !== 0) return false;
  try {
    new Uint8Array(view.buffer);
    return false;
  } catch {
    return true;
  }
}

function viewTypeError(value, name) {
  return codedError(TypeError, 'ERR_INVALID_ARG_TYPE',
    `The "${name}" argument must be a Buffer, a TypedArray or a DataView; received ${describe(value)}`);
}

function checkView(value, name) {
  if (!ArrayBuffer.isView(value)) throw viewTypeError(value, name);
  if (isDetached(value)) {
    throw codedError(TypeError, 'ERR_INVALID_STATE', `The "${name}" argument's ArrayBuffer is detached`);
  }
}

function closedError(what) {
  return codedError(Error, 'ERR_INVALID_STATE', `${what} after close(); the Resampler's memory is released`);
}

function unsafeError(inputBytes) {
  return codedError(RangeError, 'ERR_OUT_OF_RANGE',
    `The output of ${inputBytes} bytes of input may exceed Number.MAX_SAFE_INTEGER bytes`);
}

// The first `bytes` bytes of `output`, as a view of the same kind where the bytes fill whole
// elements of it.
function viewOf(output, bytes) {
  if (Buffer.isBuffer(output)) return output.subarray(0, bytes);
  if (output instanceof DataView) return new DataView(output.buffer, output.byteOffset, bytes);
  if (bytes % output.BYTES_PER_ELEMENT === 0) return output.subarray(0, bytes / output.BYTES_PER_ELEMENT);
  return Buffer.from(output.buffer, output.byteOffset, bytes);
}

class Resampler {
  #native;
  #flushed = false;
  #closed = false;

  /**
   * @param {{ sampleRateInput: number, sampleRateOutput: number, channels: number, type?: number,
   *   quality?: 'high' | 'lagrange' }} options
   * checked as the one-shot functions check argsAudioToReSample, with the same errors; `type` is
   * a DataType (F32 when absent); `quality` is checked first.
   */
  constructor(options) {
    if (options === null || typeof options !== 'object') {
      throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', `The "options" argument must be an object; received ${describe(options)}`);
    }
    const quality = qualityCode(options.quality);
    this.#native = new NativeResampler(options, quality);
  }

  /** Bytes of one frame of input and output: channels times 2 (I16) or 4 (F32). */
  get frameBytes() {
    if (this.#closed) throw closedError('frameBytes');
    return this.#native.frameBytes;
  }

  /**
   * The most bytes that process() of `inputBytes` more bytes can give, and with 0 (the default),
   * the most that flush() can give, wherever the stream is: room of maxOutputBytes(n) serves every
   * call of up to n bytes. (A call is refused only if its output is smaller than what it may give
   * as of now, which can be less.) Exact for any safe integer; a RangeError (ERR_OUT_OF_RANGE)
   * where the answer would exceed Number.MAX_SAFE_INTEGER.
   */
  maxOutputBytes(inputBytes = 0) {
    if (this.#closed) throw closedError('maxOutputBytes()');
    if (!Number.isSafeInteger(inputBytes) || inputBytes < 0) {
      throw codedError(RangeError, 'ERR_OUT_OF_RANGE', `inputBytes must be a whole number of bytes, 0 or more; received ${inputBytes}`);
    }
    const bytes = this.#native.maxOutputBytes(inputBytes);
    if (bytes === null) throw unsafeError(inputBytes);
    return bytes;
  }

  /**
   * Takes the next bytes of interleaved input and gives the output that is ready: a new Buffer,
   * or a view of `output` holding just the bytes written. An `output` that may be too small is
   * refused (RangeError) before anything is taken.
   */
  process(input, output) {
    if (this.#closed) throw closedError('process()');
    checkView(input, 'input');
    if (output !== undefined) checkView(output, 'output');
    if (this.#flushed) {
      throw codedError(Error, 'ERR_INVALID_STATE', 'process() after flush(); call reset() to start a new stream');
    }
    return this.#run(input, output, 'process()', (room) => this.#native.process(input, room));
  }

  /** Ends the stream and gives the rest of its output, as process() gives its output. */
  flush(output) {
    if (this.#closed) throw closedError('flush()');
    if (output !== undefined) checkView(output, 'output');
    if (this.#flushed) {
      throw codedError(Error, 'ERR_INVALID_STATE', 'flush() after flush(); call reset() to start a new stream');
    }
    const result = this.#run(undefined, output, 'flush()', (room) => this.#native.flush(room));
    this.#flushed = true;
    return result;
  }

  /** Starts a new stream with the same settings. */
  reset() {
    if (this.#closed) throw closedError('reset()');
    this.#native.reset();
    this.#flushed = false;
  }

  /**
   * Frees the native memory at once, without waiting for the object to be collected; every
   * other call throws from then on (ERR_INVALID_STATE). Closing again does nothing.
   */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#native.close();
  }

  #run(input, output, what, write) {
    const inputBytes = input === undefined ? 0 : input.byteLength;
    const most = this.#native.neededOutputBytes(inputBytes);
    if (most === null) throw unsafeError(inputBytes);
    if (output === undefined) {
      const room = Buffer.allocUnsafe(most);
      return room.subarray(0, write(room));
    }
    // By address: the same memory can come in two ArrayBuffer objects (a SharedArrayBuffer
    // posted through a MessageChannel and back).
    if (input !== undefined && NativeResampler.overlaps(input, output)) {
      throw codedError(Error, 'ERR_INVALID_ARG_VALUE', 'The "output" argument overlaps the "input" argument');
    }
    if (output.byteLength < most) {
      throw codedError(RangeError, 'ERR_OUT_OF_RANGE',
        `The "output" argument holds ${output.byteLength} bytes; ${what} of ${inputBytes} bytes may give ${most}`);
    }
    return viewOf(output, write(output));
  }
}

// `using` disposes of a Resampler by closing it, where the runtime has Symbol.dispose.
if (typeof Symbol.dispose === 'symbol') {
  Object.defineProperty(Resampler.prototype, Symbol.dispose, {
    value: Resampler.prototype.close, writable: true, configurable: true,
  });
}

// Room for one call's output that slices of input are sized to (sliceBytesFor): large enough
// for one frame of every Lagrange setting (255 channels of F32 at 512 times the rate need
// about 11 MB), small enough to bound a stream's memory whatever its chunks.
const SLICE_ROOM_BYTES = 16 * 1024 * 1024;

/**
 * The largest input slice, a whole number of frames, whose output fits `roomBytes` wherever the
 * stream is (maxOutputBytes(slice) <= roomBytes): feeding a chunk of any size in slices of it
 * converts in room of roomBytes, flush() included. A RangeError (ERR_OUT_OF_RANGE) when not even
 * one frame's output fits.
 */
function sliceBytesFor(resampler, roomBytes) {
  const frame = resampler.frameBytes;
  const fits = (frames) => {
    try {
      return resampler.maxOutputBytes(frames * frame) <= roomBytes;
    } catch (error) {
      if (error.code === 'ERR_OUT_OF_RANGE') return false;
      throw error;
    }
  };
  if (!fits(1)) {
    throw codedError(RangeError, 'ERR_OUT_OF_RANGE',
      `One frame's output may take ${resampler.maxOutputBytes(frame)} bytes, more than the room of ${roomBytes} bytes`);
  }
  // The bound grows with the slice: double it past the room, then halve the gap.
  const most = Math.floor(Number.MAX_SAFE_INTEGER / frame);
  let low = 1;
  let high = 2;
  while (high < most && fits(high)) {
    low = high;
    high = Math.min(high * 2, most);
  }
  if (fits(high)) return high * frame;
  while (high - low > 1) {
    const middle = Math.floor((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle;
  }
  return low * frame;
}

// The message process() gives for an input that is no ArrayBufferView, for callers that take
// bytes in its stead (the stream).
function inputTypeError(value) {
  return viewTypeError(value, 'input');
}

module.exports = { Resampler, sliceBytesFor, SLICE_ROOM_BYTES, inputTypeError };
