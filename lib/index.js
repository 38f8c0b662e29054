'use strict';

// The package's main entry: DataType, reSampleAudioFile, reSampleBuffers and
// reSampleInt16Buffer, in this order, the native module's own values.
const native = require('./native.js');

module.exports = {
  DataType: native.DataType,
  reSampleAudioFile: native.reSampleAudioFile,
  reSampleBuffers: native.reSampleBuffers,
  reSampleInt16Buffer: native.reSampleInt16Buffer,
};
