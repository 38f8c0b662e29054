'use strict';

// The native module's own exports object: DataType, reSampleAudioFile, reSampleBuffers and
// reSampleInt16Buffer, in this order.
module.exports = require('./build/Release/ostrel_resampler_native_velisto.node');
