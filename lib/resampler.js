'use strict';

// Resampler: a stateful resampler for audio that arrives in pieces. Each process() takes the
// next bytes of interleaved input (a chunk may end anywhere, even inside a sample: the rest is
// kept for the next call) and gives the output frames that are ready; flush() ends the stream
// and gives the rest, so that a flushed stream holds exactly trunc(N * rateOut / rateIn) frames
// for its N input frames. The one-shot functions' result for the same whole input is a
// bit-identical prefix of it; the rest is what the engine gives for the input followed by
// silence.
//
// Output goes to a new Buffer, or to memory the caller owns (any ArrayBufferView, sized with
// maxOutputBytes()), returned as a view of just the bytes written.
//
// quality: 'lagrange' (the default: the one-shot functions' engine) or 'high' (a band-limited
// converter; same length, frame k at the same time position, its own rate limits).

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

function checkView(value, name) {
  if (!ArrayBuffer.isView(value)) {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE',
      `The "${name}" argument must be a Buffer, a TypedArray or a DataView; received ${describe(value)}`);
  }
  if (isDetached(value)) {
    throw codedError(TypeError, 'ERR_INVALID_STATE', `The "${name}" argument's ArrayBuffer is detached`);
  }
}

function overlaps(a, b) {
  return a.buffer === b.buffer && a.byteOffset < b.byteOffset + b.byteLength && b.byteOffset < a.byteOffset + a.byteLength;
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

  /**
   * @param {{ sampleRateInput: number, sampleRateOutput: number, channels: number, type?: number,
   *   quality?: 'lagrange' | 'high' }} options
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
    return this.#native.frameBytes;
  }

  /**
   * The most bytes that process() of `inputBytes` more bytes can give, and with 0 (the default),
   * the most that flush() can give, wherever the stream is: room of maxOutputBytes(n) serves every
   * call of up to n bytes. (A call is refused only if its output is smaller than what it may give
   * as of now, which can be less.)
   */
  maxOutputBytes(inputBytes = 0) {
    if (!Number.isSafeInteger(inputBytes) || inputBytes < 0) {
      throw codedError(RangeError, 'ERR_OUT_OF_RANGE', `inputBytes must be a whole number of bytes, 0 or more; received ${inputBytes}`);
    }
    return this.#native.maxOutputBytes(inputBytes);
  }

  /**
   * Takes the next bytes of interleaved input and gives the output that is ready: a new Buffer,
   * or a view of `output` holding just the bytes written. An `output` that may be too small is
   * refused (RangeError) before anything is taken.
   */
  process(input, output) {
    checkView(input, 'input');
    if (output !== undefined) checkView(output, 'output');
    if (this.#flushed) {
      throw codedError(Error, 'ERR_INVALID_STATE', 'process() after flush(); call reset() to start a new stream');
    }
    return this.#run(input, output, 'process()', (room) => this.#native.process(input, room));
  }

  /** Ends the stream and gives the rest of its output, as process() gives its output. */
  flush(output) {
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
    this.#native.reset();
    this.#flushed = false;
  }

  #run(input, output, what, write) {
    const inputBytes = input === undefined ? 0 : input.byteLength;
    const most = this.#native.neededOutputBytes(inputBytes);
    if (output === undefined) {
      const room = Buffer.allocUnsafe(most);
      return room.subarray(0, write(room));
    }
    if (input !== undefined && overlaps(input, output)) {
      throw codedError(Error, 'ERR_INVALID_ARG_VALUE', 'The "output" argument overlaps the "input" argument');
    }
    if (output.byteLength < most) {
      throw codedError(RangeError, 'ERR_OUT_OF_RANGE',
        `The "output" argument holds ${output.byteLength} bytes; ${what} of ${inputBytes} bytes may give ${most}`);
    }
    return viewOf(output, write(output));
  }
}

module.exports = { Resampler };
