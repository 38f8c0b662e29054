'use strict';

// Shared pieces of the JavaScript tests: a temporary folder per run, signal makers, and a child
// `node` with the logger's variables set.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '../../..');
const addonPath = path.join(root, 'build/Release/ostrel_resampler_native_velisto.node');
const faultsAddonPath = path.join(root, 'build/Release/ostrel_resampler_native_velisto_faults.node');

let folder;
function tempPath(name) {
  if (!folder) {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-test-'));
    process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  }
  return path.join(folder, name);
}

// Deterministic pseudo-random numbers, so that a failing case can be replayed.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

// Interleaved float32 samples: a sum of two sines per channel plus some noise, within [-0.9, 0.9].
function signal(frames, channels, seed = 1) {
  const next = random(seed);
  const samples = new Float32Array(frames * channels);
  for (let ch = 0; ch < channels; ch++) {
    const f1 = 0.001 + next() * 0.05;
    const f2 = 0.05 + next() * 0.3;
    for (let i = 0; i < frames; i++) {
      samples[i * channels + ch] = 0.5 * Math.sin(2 * Math.PI * f1 * i) + 0.3 * Math.sin(2 * Math.PI * f2 * i) + 0.1 * (next() - 0.5);
    }
  }
  return samples;
}

function planesOf(interleaved, channels) {
  const planes = Array.from({ length: channels }, () => []);
  interleaved.forEach((value, i) => planes[i % channels].push(value));
  return planes;
}

const f32Buffer = (samples) => Buffer.from(new Float32Array(samples).buffer);
const f32Values = (buffer) => Array.from(new Float32Array(buffer.buffer, buffer.byteOffset, buffer.length / 4));
const i16Values = (buffer) => Array.from(new Int16Array(buffer.buffer, buffer.byteOffset, buffer.length >> 1));

// Runs `code` in a child node with the add-on at hand as `addon`; gives its stderr and status.
function runChild(code, env = {}) {
  const childEnv = { ...process.env };
  delete childEnv.OSTREL_RESAMPLER_LOG;
  delete childEnv.OSTREL_RESAMPLER_LOG_STYLE;
  Object.assign(childEnv, env);
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete childEnv[key];
  const result = spawnSync(process.execPath, ['-e', `const addon = require(${JSON.stringify(addonPath)});\n${code}`], {
    env: childEnv,
    encoding: 'utf8',
  });
  return { stderr: result.stderr, stdout: result.stdout, status: result.status };
}

// Splits stderr into { level, target, message } records of the line format.
const LINE = /^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) (ERROR|WARN |INFO |DEBUG|TRACE) ([^\]]*)\] (.*)$/;
function logRecords(stderr) {
  return stderr.split('\n').filter((line) => line !== '').map((line) => {
    const match = LINE.exec(line);
    if (!match) return { raw: line };
    return { level: match[2].trim(), target: match[3], message: match[4] };
  });
}

const DURATION = String.raw`\d+(?:\.\d+)?(?:s|ms|µs|ns)`;

module.exports = {
  addonPath, faultsAddonPath, tempPath, random, signal, planesOf, f32Buffer, f32Values, i16Values,
  runChild, logRecords, DURATION,
};
