'use strict';

// The three operations as Promises, run on a small pool of worker threads so that a long call
// does not block the event loop of the thread that makes it. Results and errors are those of the
// synchronous functions: each worker runs the very same function on a copy of the arguments.
//
// Arguments travel by structured clone. Only the fields the operation reads are sent, in the order
// it reads them; a Buffer (or any typed array view) is copied into a fresh ArrayBuffer that is
// transferred, so the caller's Buffer stays usable and only its own bytes cross, not the whole
// memory it may be a slice of. A value that cannot be cloned (a function, a symbol, a getter that
// throws) or that can only fail decoding (an object where a number or text belongs, a non-view where
// a Buffer belongs) is handed to the synchronous function on the calling thread instead: it fails at
// once, with exactly the synchronous error.
//
// Workers start on first use and stay for later calls. A worker keeps the process alive only
// while it runs a call: an idle pool never holds the process open.

const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const native = require('./index.js');

const POOL_SIZE = Math.max(1, Math.min(4, os.availableParallelism?.() ?? os.cpus().length));
const WORKER_FILE = path.join(__dirname, 'lib', 'promise-worker.js');

const SETTINGS_FIELDS = ['sampleRateInput', 'sampleRateOutput', 'channels'];
const OPERATIONS = {
  reSampleAudioFile: { fields: ['inputRawPath', 'outputPath', 'typeOfBinData'], buffer: null },
  reSampleBuffers: { fields: ['inputBuffer'], buffer: 'inputBuffer' },
  reSampleInt16Buffer: { fields: ['inputInt16Buffer'], buffer: 'inputInt16Buffer' },
};

const ERROR_TYPES = { Error, RangeError, TypeError };

// Thrown by toWire when the synchronous function is certain to refuse the arguments.
const REFUSED = Symbol('refused');

function isPrimitive(value) {
  return value === null || (typeof value !== 'object' && typeof value !== 'function' && typeof value !== 'symbol');
}

function copyView(view, transfer) {
  const copy = new Uint8Array(view.byteLength);
  copy.set(new Uint8Array(view.buffer, view.byteOffset, view.byteLength));
  transfer.push(copy.buffer);
  return copy;
}

// Reading stops at the first undefined or null field: the worker then reports that field missing,
// as the synchronous function would, without reading the fields after it.
function toWire(operation, args, transfer) {
  if (isPrimitive(args)) return args;
  if (typeof args === 'symbol') throw REFUSED;
  const wire = {};
  const settings = args.argsAudioToReSample;
  if (settings === undefined || settings === null) return wire;
  // Settings that are a number, text or symbol have none of the three fields.
  if (typeof settings !== 'object' && typeof settings !== 'function') throw REFUSED;
  wire.argsAudioToReSample = {};
  for (const name of SETTINGS_FIELDS) {
    const value = settings[name];
    if (value === undefined || value === null) return wire;
    if (!isPrimitive(value)) throw REFUSED;
    wire.argsAudioToReSample[name] = value;
  }
  const { fields, buffer } = OPERATIONS[operation];
  for (const name of fields) {
    const value = args[name];
    if (value === undefined || value === null) return wire;
    if (name === buffer) {
      if (!ArrayBuffer.isView(value)) throw REFUSED;
      wire[name] = copyView(value, transfer);
    } else {
      if (!isPrimitive(value)) throw REFUSED;
      wire[name] = value;
    }
  }
  return wire;
}

function rebuildError({ name, message, code }) {
  const error = new (ERROR_TYPES[name] ?? Error)(message);
  if (code !== undefined) error.code = code;
  return error;
}

class WorkerPool {
  constructor(file, size) {
    this.file = file;
    this.size = size;
    this.workers = new Set();
    this.idle = [];
    this.queue = [];
  }

  run(operation, args, transfer) {
    return new Promise((resolve, reject) => {
      const job = { operation, args, transfer, resolve, reject };
      this.queue.push(job);
      try {
        this.dispatch();
      } catch (error) {
        // No worker could be started: this call fails, the others keep their place.
        const at = this.queue.indexOf(job);
        if (at >= 0) this.queue.splice(at, 1);
        reject(error);
      }
    });
  }

  dispatch() {
    while (this.queue.length > 0 && (this.idle.length > 0 || this.workers.size < this.size)) {
      const worker = this.idle.pop() ?? this.spawn();
      const job = this.queue.shift();
      worker.job = job;
      worker.ref();
      worker.postMessage({ operation: job.operation, args: job.args }, job.transfer);
    }
  }

  spawn() {
    const worker = new Worker(this.file);
    worker.job = null;
    worker.on('message', (reply) => {
      const job = worker.job;
      worker.job = null;
      worker.unref();
      this.idle.push(worker);
      if (reply.ok) job.resolve(reply.bytes === undefined ? undefined : Buffer.from(reply.bytes));
      else job.reject(rebuildError(reply.error));
      this.dispatch();
    });
    // A worker that dies takes only its own call with it; the next call gets a new worker.
    worker.on('error', (error) => this.retire(worker, error));
    worker.on('exit', (exitCode) => this.retire(worker, new Error(`resampler worker stopped with exit code ${exitCode}`)));
    this.workers.add(worker);
    return worker;
  }

  retire(worker, error) {
    if (!this.workers.delete(worker)) return;
    const at = this.idle.indexOf(worker);
    if (at >= 0) this.idle.splice(at, 1);
    if (worker.job !== null) worker.job.reject(error);
    worker.job = null;
    this.dispatch();
  }
}

let pool = null;

function call(operation, args) {
  const transfer = [];
  let wire;
  try {
    wire = toWire(operation, args, transfer);
  } catch {
    return new Promise((resolve) => resolve(native[operation](args)));
  }
  pool ??= new WorkerPool(WORKER_FILE, POOL_SIZE);
  return pool.run(operation, wire, transfer);
}

module.exports = {
  DataType: native.DataType,
  /** @returns {Promise<undefined>} */
  reSampleAudioFile: (args) => call('reSampleAudioFile', args),
  /** @returns {Promise<Buffer>} */
  reSampleBuffers: (args) => call('reSampleBuffers', args),
  /** @returns {Promise<Buffer>} */
  reSampleInt16Buffer: (args) => call('reSampleInt16Buffer', args),
};
