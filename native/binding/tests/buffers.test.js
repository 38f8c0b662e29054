'use strict';

// The Buffer exchange: inputs read in place and released, results written in place into Buffers
// of the JavaScript heap, and the host failures that Node does not produce on its own, through
// the fault-injection build.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');

const { addonPath, faultsAddonPath } = require('../../addon/tests/support.js');

const settings = { sampleRateInput: 8000, sampleRateOutput: 8000, channels: 1 };
const input = () => Buffer.from(new Float32Array(Array.from({ length: 64 }, (_, i) => i / 64)).buffer);

// Runs `code` in a child node with --expose-gc, `addon` being the given build.
function child(code, path = addonPath, env = {}) {
  const result = spawnSync(process.execPath, ['--expose-gc', '-e', `const addon = require(${JSON.stringify(path)});\n${code}`], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
  });
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

describe('Buffer exchange', () => {
  test('an input Buffer can be collected once the call is over', () => {
    const outcome = child(`
      const registry = new FinalizationRegistry((name) => { collected.push(name); });
      const collected = [];
      (() => {
        const buffer = Buffer.from(new Float32Array(4096).buffer);
        registry.register(buffer, 'input');
        addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)}, inputBuffer: buffer });
      })();
      (async () => {
        for (let i = 0; i < 20 && collected.length === 0; i++) {
          global.gc();
          await new Promise((resolve) => setImmediate(resolve));
        }
        console.log(JSON.stringify(collected));
      })();
    `);
    assert.deepEqual(outcome, ['input']);
  });

  test('results are freed by the collection that finds them, also in a loop that never yields', () => {
    // Many large results dropped in a synchronous loop: were their memory released only once
    // the event loop turns, the resident memory would grow by the full 400 MB.
    const outcome = child(`
      const input = Buffer.from(new Float32Array(1 << 20).buffer); // 4 MiB
      const rss = () => process.memoryUsage().rss;
      for (let i = 0; i < 10; i++) addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)}, inputBuffer: input });
      global.gc();
      const before = rss();
      for (let i = 0; i < 100; i++) {
        addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)}, inputBuffer: input });
        if (i % 10 === 0) global.gc();
      }
      global.gc();
      console.log(JSON.stringify({ grownMiB: (rss() - before) / (1 << 20) }));
    `);
    assert.ok(outcome.grownMiB < 100, `resident memory grew by ${outcome.grownMiB} MiB`);
  });

  test('a full result has its ArrayBuffer to itself; a shorter one is a view with the rest zeroed', () => {
    // With equal rates, 5000 frames come out whole, while 1024 end on a run boundary and come
    // out 4 frames short of the room made for them.
    const outcome = child(`
      const shape = (frames) => {
        const input = Buffer.from(Float32Array.from({ length: frames }, (_, i) => 0.5 + i / 8192).buffer);
        const out = addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)}, inputBuffer: input });
        const tail = Buffer.from(out.buffer, out.length);
        return { isBuffer: Buffer.isBuffer(out), length: out.length, byteOffset: out.byteOffset,
          arrayBuffer: out.buffer.byteLength, tailZero: tail.every((b) => b === 0),
          firstSample: out.readFloatLE(0), lastSample: out.readFloatLE(out.length - 4) };
      };
      console.log(JSON.stringify({ whole: shape(5000), short: shape(1024) }));
    `);
    assert.deepEqual(outcome.whole, { isBuffer: true, length: 20000, byteOffset: 0, arrayBuffer: 20000, tailZero: true,
      firstSample: Math.fround(0.5 + 1 / 8192), lastSample: outcome.whole.lastSample });
    assert.deepEqual(outcome.short, { isBuffer: true, length: 4080, byteOffset: 0, arrayBuffer: 4096, tailZero: true,
      firstSample: Math.fround(0.5 + 1 / 8192), lastSample: Math.fround(0.5 + 1020 / 8192) });
  });

  test('a result Buffer the host cannot allocate is thrown as "Failed to create napi buffer"', () => {
    const outcome = child(`
      const result = {};
      for (const [name, field] of [['reSampleBuffers', 'inputBuffer'], ['reSampleInt16Buffer', 'inputInt16Buffer']]) {
        try {
          addon[name]({ argsAudioToReSample: ${JSON.stringify(settings)}, [field]: Buffer.alloc(4096) });
          result[name] = 'returned';
        } catch (error) {
          result[name] = { code: error.code, message: error.message };
        }
      }
      // An empty result needs no room.
      result.empty = addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)}, inputBuffer: Buffer.alloc(0) }).length;
      console.log(JSON.stringify(result));
    `, faultsAddonPath, { OSTREL_TEST_HOST_FAULT: 'create_buffer' });
    const refused = { code: 'GenericFailure', message: 'Failed to create napi buffer' };
    assert.deepEqual(outcome, { reSampleBuffers: refused, reSampleInt16Buffer: refused, empty: 0 });
  });

  const faultCases = [
    ['create_reference', 'GenericFailure', 'Failed to create reference from Buffer'],
    ['reference_unref', 'GenericFailure', 'Failed to unref Buffer reference in drop'],
    ['delete_reference', 'GenericFailure', 'Failed to delete Buffer reference in drop'],
  ];
  for (const [fault, code, message] of faultCases) {
    test(`a failing ${fault} is thrown as "${message}"`, () => {
      const outcome = child(`
        const result = {};
        for (const [name, field] of [['reSampleBuffers', 'inputBuffer'], ['reSampleInt16Buffer', 'inputInt16Buffer']]) {
          try {
            addon[name]({ argsAudioToReSample: ${JSON.stringify(settings)}, [field]: Buffer.alloc(256) });
            result[name] = 'returned';
          } catch (error) {
            result[name] = { code: error.code, message: error.message };
          }
        }
        console.log(JSON.stringify(result));
      `, faultsAddonPath, { OSTREL_TEST_HOST_FAULT: fault });
      assert.deepEqual(outcome, { reSampleBuffers: { code, message }, reSampleInt16Buffer: { code, message } });
    });
  }
});
