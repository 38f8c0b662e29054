'use strict';

// createResampleStream: a stream.Transform over a Resampler. Bytes in, resampled bytes out; the
// stream's end flushes the resampler. Backpressure is the Transform's own: a chunk is resampled
// when the readable side wants more, and errors (of the options, or of a chunk that is no
// Buffer) are emitted as the stream's errors.

const { Transform } = require('node:stream');

const { Resampler } = require('./resampler.js');

const RESAMPLER_OPTIONS = ['sampleRateInput', 'sampleRateOutput', 'channels', 'type', 'quality'];

/**
 * @param {object} options the Resampler's options (sampleRateInput, sampleRateOutput, channels,
 * type, quality) and any of stream.Transform's (highWaterMark, signal, ...).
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
  return new Transform({
    ...streamOptions,
    readableObjectMode: false,
    writableObjectMode: false,
    decodeStrings: true,
    transform(chunk, _encoding, callback) {
      let output;
      try {
        output = resampler.process(chunk);
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, output.length > 0 ? output : undefined);
    },
    flush(callback) {
      let output;
      try {
        output = resampler.flush();
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, output.length > 0 ? output : undefined);
    },
  });
}

module.exports = { createResampleStream };
