'use strict';

// createResampleStream: a stream.Transform over a Resampler. Bytes in, resampled bytes out; the
// stream's end flushes the resampler and closes it, and so does destroy(), so that a finished
// or dropped stream gives its native memory back at once. Each written chunk is converted in
// slices whose output fits SLICE_ROOM_BYTES (sliceBytesFor), so that the memory of a call is
// bounded whatever the chunk's size and the ratio; a slice's output is pushed before the next
// is converted, and the next waits while the readable side is full. Errors (of the options, of
// settings whose single frame cannot fit the room, of a chunk that is no bytes) are the
// stream's errors.

const { Transform } = require('node:stream');

const { Resampler, SLICE_ROOM_BYTES, inputTypeError, sliceBytesFor } = require('./resampler.js');

const RESAMPLER_OPTIONS = ['sampleRateInput', 'sampleRateOutput', 'channels', 'type', 'quality', 'dither', 'seed'];

class ResampleStream extends Transform {
  #resampler;
  #slice;
  // Reused room for one slice's output, grown to the largest slice seen; each output is copied
  // out of it at its own size.
  #room = null;
  // The chunk being converted, the bytes of it taken, and its write callback; null between
  // chunks.
  #pending = null;
  #pumping = false;

  constructor(resampler, streamOptions) {
    super({ ...streamOptions, readableObjectMode: false, writableObjectMode: false, decodeStrings: false });
    this.#resampler = resampler;
    this.#slice = sliceBytesFor(resampler, SLICE_ROOM_BYTES);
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
    this.#pending = { chunk, at: 0, callback };
    this.#pump();
  }

  // The readable side wants more: a chunk whose slices waited for it goes on.
  _read(size) {
    if (this.#pending) this.#pump();
    else super._read(size);
  }

  _flush(callback) {
    let output;
    try {
      output = this.#resampler.flush();
    } catch (error) {
      callback(error);
      return;
    }
    this.#release();
    callback(null, output.length > 0 ? output : undefined);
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

  // Converts the pending chunk slice by slice. The last slice's output goes to the write
  // callback, which the Transform holds back while the readable side is full; the others are
  // pushed, and a full readable side stops the loop until _read.
  #pump() {
    if (this.#pumping) return;
    this.#pumping = true;
    try {
      while (this.#pending) {
        const pending = this.#pending;
        const end = Math.min(pending.chunk.length, pending.at + this.#slice);
        let output;
        try {
          output = this.#convert(pending.chunk.subarray(pending.at, end));
        } catch (error) {
          this.#pending = null;
          pending.callback(error);
          return;
        }
        pending.at = end;
        if (end === pending.chunk.length) {
          this.#pending = null;
          pending.callback(null, output);
          return;
        }
        if (output !== undefined && !this.push(output)) return;
      }
    } finally {
      this.#pumping = false;
    }
  }

  #convert(slice) {
    const most = this.#resampler.maxOutputBytes(slice.length);
    if (this.#room === null || this.#room.length < most) this.#room = Buffer.allocUnsafe(most);
    const written = this.#resampler.process(slice, this.#room);
    return written.length > 0 ? Buffer.from(written) : undefined;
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
