'use strict';

// The native module's own exports object: DataType, reSampleAudioFile, reSampleBuffers and
// reSampleInt16Buffer, in this order. loader.js picks the binary.
const { exports: native, error } = require('./loader.js').loadBinary(__dirname);
if (error) throw error;
module.exports = native;
