'use strict';

// The native module's exports object, loaded once: DataType, reSampleAudioFile, reSampleBuffers,
// reSampleInt16Buffer, then `jobs`, the native half of the promises API, which the package
// keeps to itself. loader.js picks the binary.
const { exports: native, error } = require('./loader.js').loadBinary();
if (error) throw error;
module.exports = native;
