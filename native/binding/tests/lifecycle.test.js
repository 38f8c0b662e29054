'use strict';

// Result Buffers and calls under load, each in a child node so that memory, exit and stderr are
// those of a process of its own: many large results with yields to the event loop, a result kept
// until exit, results made in workers that exit or are terminated mid-call, and several workers
// logging at once. Bounds are on memory, counts and contents, never on time; the timeout only
// turns a hang into a failure.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');

const { addonPath, tempPath, logRecords, DURATION } = require('../../addon/tests/support.js');

const MiB = 1 << 20;

// Runs `code` in a child node (`addon` loaded) and gives the JSON it printed last on stdout.
function child(code, { flags = [], env = {} } = {}) {
  const childEnv = { ...process.env, ...env };
  if (!('OSTREL_RESAMPLER_LOG' in env)) delete childEnv.OSTREL_RESAMPLER_LOG;
  const result = spawnSync(process.execPath, [...flags, '-e', `
    const addon = require(${JSON.stringify(addonPath)});
    const { Worker } = require('node:worker_threads');
    const settings = { sampleRateInput: 8000, sampleRateOutput: 48000, channels: 1 };
    // 128 KiB of F32 in, 768 KiB out.
    const input = Buffer.from(Float32Array.from({ length: 32768 }, (_, i) => Math.sin(i / 7) * 0.8).buffer);
    const resample = () => addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: input });
    const tick = () => new Promise((resolve) => setImmediate(resolve));
    const rss = () => process.memoryUsage().rss;
    const report = (value) => process.stdout.write(JSON.stringify(value) + '\\n');
    ${code}`], { env: childEnv, encoding: 'utf8', timeout: 300_000, maxBuffer: 256 * MiB });
  assert.equal(result.error, undefined);
  assert.equal(result.signal, null, result.stderr);
  assert.equal(result.status, 0, result.stderr);
  const lines = result.stdout.trim().split('\n');
  return { outcome: JSON.parse(lines[lines.length - 1]), stderr: result.stderr };
}

// The body of a worker: `addon`, `resample` and the rest as in the child, plus `parentPort`.
const workerPrelude = `
  const addon = require(${JSON.stringify(addonPath)});
  const { parentPort, workerData } = require('node:worker_threads');
  const settings = { sampleRateInput: 8000, sampleRateOutput: 48000, channels: 1 };
  const input = Buffer.from(Float32Array.from({ length: 32768 }, (_, i) => Math.sin(i / 7) * 0.8).buffer);
  const resample = () => addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: input });
`;

describe('result Buffers under load', () => {
  test('600 results of 768 KiB with a yield every 10 calls: resident memory stays bounded', (t) => {
    // Finalizers run from the event loop, so the yields are what lets them free the bytes; no
    // forced collection. Without them the resident memory would grow by the whole 450 MiB.
    const { outcome } = child(`
      (async () => {
        const first = resample();
        for (let i = 0; i < 20; i++) { resample(); await tick(); }
        const baseline = rss();
        let peak = baseline;
        let corrupted = 0;
        for (let i = 0; i < 600; i++) {
          const result = resample();
          if (i % 10 === 0) {
            if (!result.equals(first)) corrupted++;
            await tick();
            peak = Math.max(peak, rss());
          }
        }
        report({ grownMiB: (peak - baseline) / ${MiB}, resultsMiB: 600 * first.length / ${MiB}, corrupted });
      })();
    `);
    t.diagnostic(`resident memory grew by ${outcome.grownMiB.toFixed(1)} MiB over ${outcome.resultsMiB.toFixed(0)} MiB of results`);
    assert.equal(outcome.corrupted, 0);
    // The bound says something only while a leak would lie far above it.
    assert.ok(outcome.resultsMiB > 440);
    assert.ok(outcome.grownMiB < outcome.resultsMiB / 3, `resident memory grew by ${outcome.grownMiB} MiB`);
  });

  test('a result kept until process exit keeps its bytes through collections and churn', () => {
    const { outcome, stderr } = child(`
      const kept = resample();
      const copy = Buffer.from(kept);  // an ordinary Buffer, not over native memory
      // Still referenced when the process ends: its finalizer meets the environment's teardown.
      globalThis.keptUntilExit = addon.reSampleInt16Buffer({ argsAudioToReSample: settings,
        inputInt16Buffer: Buffer.alloc(4096, 0x11) });
      process.on('exit', () => report({ intact: kept.equals(copy), length: kept.length }));
      (async () => {
        for (let i = 0; i < 50; i++) {
          resample();
          global.gc();
          await tick();
        }
      })();
    `, { flags: ['--expose-gc'] });
    assert.equal(outcome.intact, true);
    assert.ok(outcome.length > 0);
    assert.equal(stderr, '');
  });
});

describe('workers', () => {
  test('16 workers that each keep 40 results and exit: their results are freed with them', (t) => {
    // Each worker holds 30 MiB of results when it ends; the 15 measured after the first would
    // leave 450 MiB behind.
    const { outcome } = child(`
      const body = ${JSON.stringify(workerPrelude)} + \`
        const kept = Array.from({ length: 40 }, resample);
        parentPort.postMessage(kept[39]);
      \`;
      const expected = resample();
      (async () => {
        const run = () => new Promise((resolve, reject) => {
          const worker = new Worker(body, { eval: true });
          let same = false;
          worker.once('message', (bytes) => { same = Buffer.from(bytes).equals(expected); });
          worker.once('error', reject);
          worker.once('exit', (code) => resolve({ code, same }));
        });
        const exits = [await run()];
        await tick();
        const baseline = rss();
        let peak = baseline;
        for (let i = 1; i < 16; i++) {
          exits.push(await run());
          await tick();
          peak = Math.max(peak, rss());
        }
        report({ exits, grownMiB: (peak - baseline) / ${MiB} });
      })();
    `);
    t.diagnostic(`resident memory grew by ${outcome.grownMiB.toFixed(1)} MiB`);
    assert.deepEqual(outcome.exits, Array.from({ length: 16 }, () => ({ code: 0, same: true })));
    assert.ok(outcome.grownMiB < 160, `resident memory grew by ${outcome.grownMiB} MiB`);
  });

  test('workers terminated while they loop over calls of all three functions', { skip: process.platform === 'win32' && 'counts the open descriptors in /proc/self/fd' }, () => {
    // Each worker reports its first loops and is terminated at once, so that termination lands
    // somewhere inside or between calls. The main thread's calls work on and give the same bytes.
    const folder = tempPath('terminated');
    const { outcome } = child(`
      const fs = require('node:fs');
      fs.mkdirSync(${JSON.stringify(folder)}, { recursive: true });
      const body = ${JSON.stringify(workerPrelude)} + \`
        const path = require('node:path');
        const file = path.join(workerData.folder, 'in-' + workerData.index);
        require('node:fs').writeFileSync(file, input);
        for (let loop = 0; ; loop++) {
          resample();
          addon.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: input });
          addon.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: file,
            outputPath: file + '.out', typeOfBinData: addon.DataType.F32 });
          if (loop < workerData.reports) parentPort.postMessage(loop);
        }
      \`;
      const expected = resample();
      const descriptors = () => fs.readdirSync('/proc/self/fd').length;
      const round = () => Promise.all([1, 2, 3, 5].map((reports, index) => new Promise((resolve, reject) => {
        // Four at a time, each stopped after a different number of loops.
        const worker = new Worker(body, { eval: true,
          workerData: { folder: ${JSON.stringify(folder)}, index, reports } });
        worker.on('message', (loop) => { if (loop === reports - 1) worker.terminate(); });
        worker.once('error', reject);
        worker.once('exit', resolve);
      })));
      (async () => {
        // Node opens a descriptor of its own for its first worker; it stays.
        const codes = await round();
        await tick();
        const before = descriptors();
        for (let i = 1; i < 4; i++) codes.push(...await round());
        await tick();
        report({ codes, same: resample().equals(expected), leftDescriptors: descriptors() - before });
      })();
    `);
    assert.deepEqual(outcome.codes, Array(16).fill(1));
    assert.equal(outcome.same, true);
    assert.equal(outcome.leftDescriptors, 0);
  });

  test('calls from four workers at once with debug logging: every line whole and accounted for', () => {
    // Each worker uses its own input length, which its "length is" lines carry, so a line of one
    // worker cannot pass for another's.
    const loops = 20;
    const lengths = [1000, 1500, 2000, 2500];
    const folder = tempPath('logging');
    const { stderr } = child(`
      require('node:fs').mkdirSync(${JSON.stringify(folder)}, { recursive: true });
      const body = \`
        const addon = require(${JSON.stringify(addonPath).replace(/\\/g, '\\\\')});
        const { workerData: { frames, file } } = require('node:worker_threads');
        const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1 };
        const f32 = Buffer.from(new Float32Array(frames).fill(0.5).buffer);
        const i16 = Buffer.alloc(frames * 2, 0x10);
        require('node:fs').writeFileSync(file, i16);
        for (let i = 0; i < ${loops}; i++) {
          addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: f32 });
          addon.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: i16 });
          addon.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: file, outputPath: file + '.out',
            typeOfBinData: addon.DataType.I16 });
        }
      \`;
      Promise.all(${JSON.stringify(lengths)}.map((frames) => new Promise((resolve, reject) => {
        const worker = new Worker(body, { eval: true, workerData: { frames, file: ${JSON.stringify(folder)} + '/in-' + frames } });
        worker.once('error', reject);
        worker.once('exit', resolve);
      }))).then((codes) => report(codes));
    `, { env: { OSTREL_RESAMPLER_LOG: 'debug' } });

    const L = 'ostrel_resampler_native_velisto';
    const H = 'ostrel_resampler_native_velisto::helpers';
    const n = String.raw`\d+`;
    // Every message the three calls write, with how often one loop of one worker writes it.
    const messages = [
      [H, `i16_buffer_to_vecs conversion of 1 channels`, 2],
      [H, `frames_to_skip ${n} frames_to_write ${n} end is ${n} frames\\[0\\] has ${n} elements`, 3],
      [L, `Time to convert the file was ${DURATION}`, 1],
      [L, `Before f32_buffer_to_vecs length is ${n}`, 1],
      [L, `After f32_buffer_to_vecs length is ${n}`, 1],
      [L, `It took ${DURATION} to convert ${n} buffer elements vec to vec<vec<f32>> with \\[0\\] contains ${n}`, 1],
      [L, `It took ${DURATION} to convert ${n} i16 elements vec to vec<vec<f32>> with \\[0\\] contains ${n} `, 1],
      [L, `It took ${DURATION} to convert i16 vec ${n} elements to vec<vec<f32>>`, 1],
      [L, `Sample 44100 for output 48000 and nbr_input_frames ${n}`, 3],
      [L, `Ratio to apply is 1.08843537414966 outdata is a vec of 1 vec\\(s\\) and each sub-vec sould has a capacity of ${n}, real capacity is about ${n} `, 3],
      [L, `Resampler_delay is 4 outbuffer is a vec of 1 vec\\(s\\) and each sub-vec has a capacity of 1024 `, 3],
      [L, `nbr_output_frames is equal to ${n} `, 3],
      [L, `Resampling buffer took: ${DURATION}`, 3],
    ].map(([target, pattern, perLoop]) => ({ target, pattern: new RegExp(`^${pattern}$`), perLoop, seen: 0 }));

    const records = logRecords(stderr);
    for (const record of records) {
      assert.equal(record.level, 'DEBUG', `not a whole line: ${JSON.stringify(record)}`);
      const kind = messages.find((m) => m.target === record.target && m.pattern.test(record.message));
      assert.ok(kind, `not a whole line: ${JSON.stringify(record)}`);
      kind.seen += 1;
    }
    for (const { pattern, perLoop, seen } of messages) {
      assert.equal(seen, perLoop * loops * lengths.length, String(pattern));
    }
    for (const frames of lengths) {
      const before = records.filter((r) => r.message === `Before f32_buffer_to_vecs length is ${frames * 4}`);
      const after = records.filter((r) => r.message === `After f32_buffer_to_vecs length is ${frames}`);
      const sample = records.filter((r) => r.message === `Sample 44100 for output 48000 and nbr_input_frames ${frames}`);
      assert.deepEqual([before.length, after.length, sample.length], [loops, loops, 3 * loops], `worker of ${frames} frames`);
    }
  });
});
