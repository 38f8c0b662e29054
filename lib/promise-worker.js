'use strict';

// One thread of the promises pool: runs the synchronous operations on the arguments it is sent,
// one call at a time, and answers with the result bytes or the error's name, message and code.

const { parentPort } = require('node:worker_threads');

const native = require('../index.js');

parentPort.on('message', ({ operation, args }) => {
  let result;
  try {
    result = native[operation](args);
  } catch (error) {
    const { name, message, code } = error instanceof Error ? error : new Error(String(error));
    parentPort.postMessage({ ok: false, error: { name, message, code } });
    return;
  }
  if (result === undefined) {
    parentPort.postMessage({ ok: true });
    return;
  }
  // A result that has its ArrayBuffer to itself moves to the caller's thread as it is; one that
  // is a view of a larger one (it came out shorter than its room) is copied into its own.
  let bytes = result.buffer;
  if (result.byteOffset !== 0 || bytes.byteLength !== result.length) {
    bytes = new ArrayBuffer(result.length);
    new Uint8Array(bytes).set(result);
  }
  parentPort.postMessage({ ok: true, bytes }, [bytes]);
});
