'use strict';

// The Buffer exchange: inputs read in place and released, results made over native memory, and
// the host failures that Node does not produce on its own, through the fault-injection build.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');

const { addonPath, faultsAddonPath } = require('../../src/lib/tests/support.js');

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

  test('results are external Buffers whose memory is freed when they are collected', () => {
    // Many large results in a row: if their finalizers did not free the native bytes, the
    // resident memory would grow by the full 400 MB.
    const outcome = child(`
      (async () => {
        const input = Buffer.from(new Float32Array(1 << 20).buffer); // 4 MiB
        const rss = () => process.memoryUsage().rss;
        for (let i = 0; i < 10; i++) addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)}, inputBuffer: input });
        global.gc(); await new Promise((r) => setImmediate(r)); global.gc();
        const before = rss();
        for (let i = 0; i < 100; i++) {
          addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)}, inputBuffer: input });
          if (i % 10 === 0) { global.gc(); await new Promise((r) => setImmediate(r)); }
        }
        global.gc(); await new Promise((r) => setImmediate(r)); global.gc();
        console.log(JSON.stringify({ grownMiB: (rss() - before) / (1 << 20) }));
      })();
    `);
    assert.ok(outcome.grownMiB < 100, `resident memory grew by ${outcome.grownMiB} MiB`);
  });

  test('where the host refuses external Buffers the result is a copy with the same bytes', () => {
    const code = `console.log(JSON.stringify([...addon.reSampleBuffers({ argsAudioToReSample: ${JSON.stringify(settings)},
      inputBuffer: Buffer.from(${JSON.stringify([...input()])}) })]));`;
    const normal = child(code, faultsAddonPath);
    const copied = child(code, faultsAddonPath, { OSTREL_TEST_HOST_FAULT: 'external_buffer' });
    assert.ok(normal.length > 0);
    assert.deepEqual(copied, normal);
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
