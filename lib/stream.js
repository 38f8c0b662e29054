'use strict';

// createResampleStream: a stream.Transform over a Resampler. Bytes in, resampled bytes out; the
// stream's end flushes the resampler and closes it, and so does destroy(), so that a finished
// or dropped stream gives its native memory back at once. Every call of the converter writes
// into one room of SLICE_ROOM_BYTES, the rest of its output held back for the next call
// (outputsOf, flushOutputs), so that a stream's memory is bounded whatever the chunk's size
// and the ratio; a piece of output is pushed before the next is converted, and the next waits
// while the readable side is full, the flush's included. Errors (of the options, of a chunk that
// is no bytes) are the stream's errors.

const { Transform } = require('node:stream');

const { Resampler, SLICE_ROOM_BYTES, flushOutputs, inputTypeError, outputsOf } = require('./resampler.js');

const RESAMPLER_OPTIONS = ['sampleRateInput', 'sampleRateOutput', 'channels', 'type', 'quality', 'dither', 'seed'];

class ResampleStream extends Transform {
  #resampler;
  // The room every call of the converter writes to; each piece is copied out of it.
  #room = Buffer.allocUnsafe(SLICE_ROOM_BYTES);
  // The pieces of output still to push (of a chunk, or of the flush) and the callback to call
  // once they are all out; null in between.
  #pending = null;
  #pumping = false;
  // The readable side asked for more and nothing was pushed since: Readable asks only once
  // until something is, so the Transform's own _read (which lets the next chunk in) is called
  // once a pump ends without a push.
  #wanted = false;

  constructor(resampler, streamOptions) {
    super({ ...streamOptions, readableObjectMode: false, writableObjectMode: false, decodeStrings: false });
    this.#resampler = resampler;
  }

  // Objects that are no bytes are refused as process() refuses them (Writable's own check
  // would word it otherwise); strings reach _transform, which refuses them. Any other view is
  // taken as its bytes, as process() takes it.
  write(chunk, encoding, callback) {
    if (chunk !== null && typeof chunk !== 'string' && !ArrayBuffer.isView(chunk)) throw inputTypeError(chunk);
    const bytes = ArrayBuffer.isView(chunk) && !(chunk instanceof Uint8Array)
      ? Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength)
      : chunk;
    return super.write(bytes, encoding, callback);
  }

  _transform(chunk, _encoding, callback) {
    if (!ArrayBuffer.isView(chunk)) {
      callback(inputTypeError(chunk));
      return;
    }
    this.#pending = { pieces: outputsOf(this.#resampler, chunk, this.#room), callback };
    this.#pump();
  }

  // The readable side wants more: output that waited for it goes on.
  _read(size) {
    if (!this.#pending && !this.#pumping) {
      super._read(size);
      return;
    }
    this.#wanted = true;
    this.#pump();
  }

  _flush(callback) {
    this.#pending = {
      pieces: flushOutputs(this.#resampler, this.#room),
      callback: (error) => {
        if (!error) this.#release();
        callback(error);
      },
    };
    this.#pump();
  }

  _destroy(error, callback) {
    this.#pending = null;
    this.#release();
    callback(error);
  }

  #release() {
    this.#resampler.close();
    this.#room = null;
  }

  // Pushes the pending pieces one at a time, converting each only once the one before is out; a
  // full readable side stops the loop until _read. The callback comes after the last piece, and
  // the Transform holds a chunk's back while the readable side is full.
  #pump() {
    if (this.#pumping) return;
    this.#pumping = true;
    try {
      while (this.#pending) {
        const pending = this.#pending;
        let next;
        try {
          next = pending.pieces.next();
        } catch (error) {
          this.#pending = null;
          pending.callback(error);
          return;
        }
        if (next.done) {
          this.#pending = null;
          // It may begin the next chunk, or the flush, at once: the loop goes on with it.
          pending.callback();
          continue;
        }
        this.#wanted = false;
        if (!this.push(Buffer.from(next.value)) && this.#pending === pending) return;
      }
    } finally {
      this.#pumping = false;
    }
    if (this.#wanted && !this.#pending) {
      this.#wanted = false;
      super._read();
    }
  }
}

/**
 * @param {object} options the Resampler's options (sampleRateInput, sampleRateOutput, channels,
 * type, quality, dither, seed) and any of stream.Transform's (highWaterMark, signal, ...).
 */
function createResampleStream(options) {
  if (options === null || typeof options !== 'object') return new Resampler(options);  // throws its TypeError
  const resamplerOptions = {};
  const streamOptions = {};
  for (const [key, value] of Object.entries(options)) {
    if (RESAMPLER_OPTIONS.includes(key)) resamplerOptions[key] = value;
    else streamOptions[key] = value;
  }
  const resampler = new Resampler(resamplerOptions);
  let stream;
  try {
    stream = new ResampleStream(resampler, streamOptions);
  } catch (error) {
    resampler.close();
    throw error;
  }
  return stream;
}

module.exports = { createResampleStream };
