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
  // A result Buffer lies on native memory, which cannot be transferred: its bytes are copied into
  // an ArrayBuffer of their own, which is.
  const bytes = new ArrayBuffer(result.length);
  new Uint8Array(bytes).set(result);
  parentPort.postMessage({ ok: true, bytes }, [bytes]);
});
