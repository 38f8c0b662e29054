'use strict';

// The three operations as Promises. The work runs on the host's thread pool (the one Node's own
// file system calls use, UV_THREADPOOL_SIZE threads, 4 by default), so a long call does not block
// the event loop of the thread that makes it. Results and errors are those of the synchronous
// functions: the same native steps run, only elsewhere.
//
// The arguments are decoded when the call is made, on the calling thread: a call that can only
// fail rejects at once, with exactly the synchronous error. An input Buffer is then held, not
// copied, until the promise settles; the caller must not write to it meanwhile.
//
// A file call whose input or output is a fifo without a writer or a reader does not wait on the
// pool: it gives its thread back and is tried again a few milliseconds later, so it neither holds
// threads that other calls need nor keeps process.exit() from ending the process.
//
// resample() is the exception: it is the synchronous resample() on the calling thread, its
// result or error delivered as a promise.

const native = require('./native.js');
const whole = require('./resample.js');

const { jobs } = native;

// Pauses between the tries of a file call that waits for a fifo: short at first, for a writer
// about to come, and at most this long.
const FIRST_PAUSE_MS = 1;
const LONGEST_PAUSE_MS = 50;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function reSampleAudioFile(args) {
  const job = jobs.fileJob(args);
  for (let wait = FIRST_PAUSE_MS; !(await jobs.advanceFileJob(job)); wait = Math.min(2 * wait, LONGEST_PAUSE_MS)) {
    await pause(wait);
  }
  return undefined;
}

// Wrapped in async functions so that a throw while decoding the arguments becomes a rejection.
async function reSampleBuffers(args) {
  return jobs.reSampleBuffers(args);
}

async function reSampleInt16Buffer(args) {
  return jobs.reSampleInt16Buffer(args);
}

async function resample(input, options) {
  return whole.resample(input, options);
}

module.exports = {
  DataType: native.DataType,
  /** @returns {Promise<undefined>} */
  reSampleAudioFile,
  /** @returns {Promise<Buffer>} */
  reSampleBuffers,
  /** @returns {Promise<Buffer>} */
  reSampleInt16Buffer,
  resample,
};
