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
// maxOutputBytes()), returned as a view of just the bytes written. flush() also takes a smaller
// output, giving the rest in pieces while `flushing` is true.
//
// quality: 'high' (the default: a band-limited converter, frame k at input time k * in / out) or
// 'lagrange' (the one-shot functions' engine); the same length, each its own rate limits.
//
// I16 output: 'lagrange' truncates toward zero (the one-shot functions' bytes), 'high' rounds to
// nearest (ties to even); both saturate. dither: 'tpdf' (I16 output only) adds triangular-PDF
// dither of one least significant bit before rounding to nearest, from a sequence seeded by `seed`
// (0 by default) and restarted by reset(): the same input gives the same bytes.

const { constants: { MAX_LENGTH } } = require('node:buffer');

const { NativeResampler } = require('./native.js');
const { qualityCode } = require('./quality.js');
const { checkDither, checkSeed } = require('./dither.js');
const { codedError } = require('./errors.js');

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

// A new Buffer for a call's output: a RangeError in the caller's terms where it cannot be had.
function allocateOutput(bytes, what, advice) {
  const tooLarge = (beyond) => codedError(RangeError, 'ERR_OUT_OF_RANGE',
    `The output of this call may reach ${bytes} bytes, more than ${beyond}; ${advice}`);
  if (bytes > MAX_LENGTH) throw tooLarge('a Buffer holds');
  try {
    return Buffer.allocUnsafe(bytes);
  } catch (error) {
    if (error instanceof RangeError) throw tooLarge('this process could allocate');
    throw error;
  }
}

// The first `bytes` bytes of `output`, as a view of the same kind where the bytes fill whole
// elements of it.
function viewOf(output, bytes) {
  if (Buffer.isBuffer(output)) return output.subarray(0, bytes);
  if (output instanceof DataView) return new DataView(output.buffer, output.byteOffset, bytes);
  if (bytes % output.BYTES_PER_ELEMENT === 0) return output.subarray(0, bytes / output.BYTES_PER_ELEMENT);
  return Buffer.from(output.buffer, output.byteOffset, bytes);
}

// `type` as the native class reads it (an int32, F32 when absent); other values are its to refuse.
function isF32(type) {
  return type === undefined || type === null || (typeof type === 'number' && (type | 0) === 1);
}

// Resampler's step for the converters in this package (stepOf below).
let stepOf;

class Resampler {
  #native;
  // flush() has begun: process() is refused until reset().
  #flushed = false;
  #closed = false;

  /**
   * @param {{ sampleRateInput: number, sampleRateOutput: number, channels: number, type?: number,
   *   quality?: 'high' | 'lagrange', dither?: 'none' | 'tpdf', seed?: number }} options
   * checked as the one-shot functions check argsAudioToReSample, with the same errors; `type` is
   * a DataType (F32 when absent); `quality`, `dither` and `seed` are checked first, and 'tpdf'
   * with F32 output is refused.
   */
  constructor(options) {
    if (options === null || typeof options !== 'object') {
      throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', `The "options" argument must be an object; received ${describe(options)}`);
    }
    const quality = qualityCode(options.quality);
    const dither = checkDither(options.dither);
    checkSeed(options.seed);
    if (dither === 'tpdf' && isF32(options.type)) {
      throw codedError(TypeError, 'ERR_INCOMPATIBLE_OPTION_PAIR',
        'The "dither" option \'tpdf\' needs "type" DataType.I16; F32 output is not dithered');
    }
    this.#native = new NativeResampler(options, quality);
  }

  /** Bytes of one frame of input and output: channels times 2 (I16) or 4 (F32). */
  get frameBytes() {
    if (this.#closed) throw closedError('frameBytes');
    return this.#native.frameBytes;
  }

  /**
   * The most bytes that process() of `inputBytes` more bytes can give, wherever the stream is:
   * room of maxOutputBytes(n) serves every process() of up to n bytes, and a flush() in pieces.
   * With 0 (the default), the most that flush() can give in one piece (for 'high' that includes
   * the filter's lookahead times the ratio); while flushing, the rest. (A call is refused only if
   * its output is smaller than what it may give as of now, which can be less.) Exact for any safe
   * integer; a RangeError (ERR_OUT_OF_RANGE) where the answer would exceed
   * Number.MAX_SAFE_INTEGER.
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
    const most = this.#native.processRoomBytes(input.byteLength);
    if (most === null) throw unsafeError(input.byteLength);
    if (output === undefined) {
      const room = allocateOutput(most, 'process()', 'pass process() smaller pieces or an output to fill');
      return room.subarray(0, this.#native.process(input, room));
    }
    // By address: the same memory can come in two ArrayBuffer objects (a SharedArrayBuffer
    // posted through a MessageChannel and back).
    if (NativeResampler.overlaps(input, output)) {
      throw codedError(Error, 'ERR_INVALID_ARG_VALUE', 'The "output" argument overlaps the "input" argument');
    }
    if (output.byteLength < most) {
      throw codedError(RangeError, 'ERR_OUT_OF_RANGE',
        `The "output" argument holds ${output.byteLength} bytes; process() of ${input.byteLength} bytes may give ${most}`);
    }
    return viewOf(output, this.#native.process(input, output));
  }

  /**
   * Ends the stream and gives the rest of its output, as process() gives its output. An
   * `output` smaller than the rest gets the whole frames it holds, and `flushing` stays true:
   * flush() again gives more, until the last frame.
   */
  flush(output) {
    if (this.#closed) throw closedError('flush()');
    if (output !== undefined) checkView(output, 'output');
    if (this.#flushed && !this.#native.flushing) {
      throw codedError(Error, 'ERR_INVALID_STATE', 'flush() after flush(); call reset() to start a new stream');
    }
    const rest = this.#native.neededOutputBytes(0);
    if (rest === null) throw unsafeError(0);
    let written;
    if (output === undefined) {
      output = allocateOutput(rest, 'flush()', 'pass flush() an output to fill, and call it again while flushing is true');
      written = this.#native.flush(output);
    } else {
      const frame = this.#native.frameBytes;
      if (rest > 0 && output.byteLength < frame) {
        throw codedError(RangeError, 'ERR_OUT_OF_RANGE',
          `The "output" argument holds ${output.byteLength} bytes; flush() needs room for a frame of ${frame} bytes`);
      }
      written = this.#native.flush(output);
    }
    this.#flushed = true;
    return viewOf(output, written);
  }

  /** True between a flush() whose output held only part of the rest and the one that gives its last frame. */
  get flushing() {
    if (this.#closed) throw closedError('flushing');
    return this.#native.flushing;
  }

  /** Starts a new stream with the same settings, the dither's sequence from its start. */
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

  // Takes what it can of `input` into `room` (any size of a frame or more): { taken, written,
  // more }, `more` when output is held back for the next call.
  #step(input, room) {
    if (this.#closed) throw closedError('process()');
    if (this.#flushed) {
      throw codedError(Error, 'ERR_INVALID_STATE', 'process() after flush(); call reset() to start a new stream');
    }
    const [taken, written, more] = this.#native.step(input, room);
    return { taken, written, more: more === 1 };
  }

  static {
    stepOf = (resampler, input, room) => resampler.#step(input, room);
  }
}

// `using` disposes of a Resampler by closing it, where the runtime has Symbol.dispose.
if (typeof Symbol.dispose === 'symbol') {
  Object.defineProperty(Resampler.prototype, Symbol.dispose, {
    value: Resampler.prototype.close, writable: true, configurable: true,
  });
}

// The room of one converter call in the stream and the command line (outputsOf, flushOutputs):
// any ratio converts in it, as a call gives what fits and holds the rest back for the next.
const SLICE_ROOM_BYTES = 4 * 1024 * 1024;

/**
 * The output of `input` (all of it taken) in pieces of at most `room.byteLength` bytes: views
 * of `room`, each to be used before the next is asked for. `room` holds a frame or more.
 */
function* outputsOf(resampler, input, room) {
  let at = 0;
  for (;;) {
    const { taken, written, more } = stepOf(resampler, at === 0 ? input : input.subarray(at), room);
    at += taken;
    if (written > 0) yield room.subarray(0, written);
    if (at >= input.length && !more) return;
  }
}

/** The rest of the stream, flush() in pieces of at most `room.byteLength` bytes, as outputsOf gives them. */
function* flushOutputs(resampler, room) {
  do {
    const output = resampler.flush(room);
    if (output.length > 0) yield output;
  } while (resampler.flushing);
}

/**
 * The largest input slice, a whole number of frames, whose output fits `roomBytes` wherever the
 * stream is (maxOutputBytes(slice) <= roomBytes): feeding a chunk of any size in slices of it
 * converts in room of roomBytes, flush() in pieces included. A RangeError (ERR_OUT_OF_RANGE) when
 * not even one frame's output fits (outputsOf has no such limit).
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

module.exports = { Resampler, sliceBytesFor, SLICE_ROOM_BYTES, outputsOf, flushOutputs, inputTypeError };
