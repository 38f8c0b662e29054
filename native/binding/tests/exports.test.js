'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const addon = require('../../../lib/index.js');
const addonPath = path.join(__dirname, '../../../build/Release/ostrel_resampler_native_velisto.node');
const native = require(addonPath);

describe('exports', () => {
  test('the package hands out the four exports, in order, the native values themselves, then the streaming API', () => {
    assert.deepEqual(Object.getOwnPropertyNames(addon),
      ['DataType', 'reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer', 'Resampler', 'createResampleStream', 'resample']);
    for (const name of Object.getOwnPropertyNames(addon).slice(0, 4)) assert.equal(addon[name], native[name], name);
  });

  test('the native module registers those four, then the jobs of the promises API and the streaming class', () => {
    assert.deepEqual(Object.getOwnPropertyNames(native),
      ['DataType', 'reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer', 'jobs', 'NativeResampler']);
    assert.deepEqual(Object.getOwnPropertyNames(native.jobs),
      ['reSampleBuffers', 'reSampleInt16Buffer', 'fileJob', 'advanceFileJob']);
  });

  test('DataType holds I16 = 0 and F32 = 1, in order, as a plain unfrozen object', () => {
    assert.deepEqual(Object.getOwnPropertyNames(addon.DataType), ['I16', 'F32']);
    assert.equal(addon.DataType.I16, 0);
    assert.equal(addon.DataType.F32, 1);
    assert.equal(Object.getPrototypeOf(addon.DataType), Object.prototype);
    assert.equal(Object.isFrozen(addon.DataType), false);
  });

  test('each function is named after its export', () => {
    for (const name of ['reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer']) {
      assert.equal(typeof addon[name], 'function');
      assert.equal(addon[name].name, name);
    }
  });

  test('a worker thread gets the same exports as distinct objects', async () => {
    const worker = new Worker(`
      const { parentPort } = require('node:worker_threads');
      const addon = require(${JSON.stringify(addonPath)});
      parentPort.postMessage({
        names: Object.getOwnPropertyNames(addon),
        dataType: { ...addon.DataType },
        functionNames: ['reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer'].map((n) => addon[n].name),
      });
    `, { eval: true });
    const [message] = await Promise.all([
      new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); }),
      new Promise((resolve) => worker.once('exit', resolve)),
    ]);
    assert.deepEqual(message.names, Object.getOwnPropertyNames(native));
    assert.deepEqual(message.dataType, { I16: 0, F32: 1 });
    assert.deepEqual(message.functionNames, ['reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer']);
  });
});

describe('symbols', () => {
  test('napi_register_module_v1 is the only exported dynamic symbol', (t) => {
    const { spawnSync } = require('node:child_process');
    const nm = spawnSync('nm', ['-D', '--defined-only', addonPath], { encoding: 'utf8' });
    if (nm.error) {
      t.skip('nm is not available');
      return;
    }
    const symbols = nm.stdout.trim().split('\n').map((line) => line.trim().split(/\s+/).pop());
    assert.deepEqual(symbols, ['napi_register_module_v1']);
  });
});
