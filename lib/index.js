'use strict';

// The package's main entry: DataType, reSampleAudioFile, reSampleBuffers and
// reSampleInt16Buffer (the native module's own values, in this order), then the streaming API:
// the Resampler class and createResampleStream, and resample, a whole signal in one call.
const native = require('./native.js');
const { Resampler } = require('./resampler.js');
const { createResampleStream } = require('./stream.js');
const { resample } = require('./resample.js');

module.exports = {
  DataType: native.DataType,
  reSampleAudioFile: native.reSampleAudioFile,
  reSampleBuffers: native.reSampleBuffers,
  reSampleInt16Buffer: native.reSampleInt16Buffer,
  Resampler,
  createResampleStream,
  resample,
};
