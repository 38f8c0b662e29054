'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const sync = require('../index.js');
const promises = require('../promises.js');
const { sines, toI16, bytesOf, tempPath } = require('./wav-fixtures.js');

const root = path.join(__dirname, '..', '..');
const settings = (from, to, channels) => ({ sampleRateInput: from, sampleRateOutput: to, channels });

function node(args) {
  return spawnSync(process.execPath, args, { cwd: root, encoding: 'utf8', timeout: 30000 });
}

describe('results equal the synchronous ones', () => {
  const stereoF32 = bytesOf(sines(5000, 2, 44100));
  const monoI16 = bytesOf(toI16(sines(7000, 1, 48000)));
  // A Buffer that is a slice of a larger memory: only its own bytes may be resampled.
  const slice = Buffer.concat([Buffer.alloc(12, 0x7f), stereoF32, Buffer.alloc(8, 0x7f)]).subarray(12, 12 + stereoF32.length);
  const cases = [
    ['reSampleBuffers', { argsAudioToReSample: settings(44100, 48000, 2), inputBuffer: stereoF32 }],
    ['reSampleBuffers', { argsAudioToReSample: settings(44100, 22050, 2), inputBuffer: slice, ignored: () => {} }],
    ['reSampleBuffers', { argsAudioToReSample: settings(44100, 48000, 2), inputBuffer: new Float32Array(stereoF32.buffer.slice(0)) }],
    ['reSampleInt16Buffer', { argsAudioToReSample: settings(48000, 44100, 1), inputInt16Buffer: monoI16 }],
    ['reSampleInt16Buffer', { argsAudioToReSample: settings(48000, 44100, 1), inputInt16Buffer: Buffer.alloc(0) }],
  ];
  for (const [operation, args] of cases) {
    const view = Object.values(args).find(ArrayBuffer.isView);
    test(`${operation}, ${view.constructor.name} of ${view.byteLength} bytes at offset ${view.byteOffset}`, async () => {
      const before = Buffer.from(view.buffer, view.byteOffset, view.byteLength).toString('hex');
      const result = await promises[operation](args);
      assert.ok(Buffer.isBuffer(result));
      assert.deepEqual(result, sync[operation](args));
      assert.equal(Buffer.from(view.buffer, view.byteOffset, view.byteLength).toString('hex'), before, 'the input is read, never written');
    });
  }

  test('reSampleAudioFile writes the same file and resolves to undefined', async () => {
    const input = tempPath('promise-in.raw');
    fs.writeFileSync(input, monoI16);
    const args = (outputPath) => ({ argsAudioToReSample: settings(48000, 16000, 1), inputRawPath: input, outputPath, typeOfBinData: sync.DataType.I16 });
    assert.equal(await promises.reSampleAudioFile(args(tempPath('promise-out.raw'))), undefined);
    sync.reSampleAudioFile(args(tempPath('sync-out.raw')));
    assert.deepEqual(fs.readFileSync(tempPath('promise-out.raw')), fs.readFileSync(tempPath('sync-out.raw')));
  });

  test('concurrent calls each get their own result', async () => {
    const calls = Array.from({ length: 24 }, (_, i) => ({
      argsAudioToReSample: settings(44100, 8000 + 1000 * i, 1 + (i % 3)),
      inputBuffer: bytesOf(sines(1500 + 97 * i, 1 + (i % 3), 44100, 0.1 + i / 100)),
    }));
    const results = await Promise.all(calls.map((args) => promises.reSampleBuffers(args)));
    results.forEach((result, i) => assert.deepEqual(result, sync.reSampleBuffers(calls[i]), `call ${i}`));
  });
});

describe('errors keep the code and message of the synchronous ones', () => {
  const buffer = Buffer.alloc(64);
  const throwing = { get sampleRateInput() { throw new RangeError('from a getter'); } };
  const cases = [
    ['reSampleBuffers', 'channels 0', { argsAudioToReSample: settings(44100, 48000, 0), inputBuffer: buffer }],
    ['reSampleBuffers', 'output rate 0', { argsAudioToReSample: settings(44100, 0, 1), inputBuffer: buffer }],
    ['reSampleBuffers', 'a rate above 65535', { argsAudioToReSample: settings(44100, 70000, 1), inputBuffer: buffer }],
    ['reSampleBuffers', 'a missing Buffer', { argsAudioToReSample: settings(44100, 48000, 1) }],
    ['reSampleBuffers', 'no argument', undefined],
    ['reSampleBuffers', 'a number as argument', 42],
    ['reSampleBuffers', 'a string as rate', { argsAudioToReSample: settings('44100', 48000, 1), inputBuffer: buffer }],
    ['reSampleBuffers', 'a bigint as rate', { argsAudioToReSample: settings(44100n, 48000, 1), inputBuffer: buffer }],
    ['reSampleBuffers', 'an object as rate', { argsAudioToReSample: settings({}, 48000, 1), inputBuffer: buffer }],
    ['reSampleBuffers', 'a function as Buffer', { argsAudioToReSample: settings(44100, 48000, 1), inputBuffer: () => {} }],
    ['reSampleBuffers', 'an ArrayBuffer as Buffer', { argsAudioToReSample: settings(44100, 48000, 1), inputBuffer: new ArrayBuffer(8) }],
    ['reSampleBuffers', 'a missing setting before a bad Buffer', { argsAudioToReSample: { sampleRateInput: 1 }, inputBuffer: 5 }],
    ['reSampleInt16Buffer', 'a number as Buffer', { argsAudioToReSample: settings(44100, 48000, 1), inputInt16Buffer: 7 }],
    ['reSampleInt16Buffer', 'a ratio above 512', { argsAudioToReSample: settings(8, 8000, 1), inputInt16Buffer: buffer }],
    ['reSampleAudioFile', 'a missing input file',
      { argsAudioToReSample: settings(44100, 48000, 1), inputRawPath: '/no/such/file.raw', outputPath: '/no/such/out.raw', typeOfBinData: 0 }],
    ['reSampleAudioFile', 'a named function as path', { argsAudioToReSample: settings(44100, 48000, 1), inputRawPath: function pick() {} }],
    ['reSampleAudioFile', 'a symbol as path', { argsAudioToReSample: settings(44100, 48000, 1), inputRawPath: Symbol('p') }],
    ['reSampleAudioFile', 'an unknown DataType',
      { argsAudioToReSample: settings(44100, 48000, 1), inputRawPath: 'a', outputPath: 'b', typeOfBinData: 2 }],
    ['reSampleAudioFile', 'a getter that throws', { argsAudioToReSample: throwing }],
  ];
  for (const [operation, name, args] of cases) {
    test(`${operation}: ${name}`, async () => {
      let expected;
      try {
        sync[operation](args);
      } catch (error) {
        expected = error;
      }
      assert.ok(expected instanceof Error, 'the synchronous call throws');
      const rejection = await promises[operation](args).then(() => assert.fail('resolved'), (error) => error);
      assert.ok(rejection instanceof expected.constructor);
      assert.deepEqual({ code: rejection.code, message: rejection.message }, { code: expected.code, message: expected.message });
    });
  }
});

describe('the calling thread', () => {
  test('keeps running timers during a long call', async () => {
    // About 90 seconds of stereo audio: long enough that a blocked event loop would miss many ticks.
    const input = bytesOf(sines(48000 * 90, 2, 48000));
    const args = { argsAudioToReSample: settings(48000, 44100, 2), inputBuffer: input };
    await promises.reSampleBuffers({ argsAudioToReSample: settings(48000, 44100, 2), inputBuffer: input.subarray(0, 64) });

    let ticks = 0;
    const timer = setInterval(() => ticks++, 5);
    const started = Date.now();
    const result = await promises.reSampleBuffers(args);
    const elapsed = Date.now() - started;
    clearInterval(timer);

    assert.equal(result.length, Math.floor((48000 * 90 * 44100) / 48000) * 2 * 4);
    // The interval can only fire while the call is in flight if the event loop is free.
    assert.ok(ticks >= Math.min(5, elapsed / 20), `${ticks} ticks in ${elapsed} ms`);
  });

  test('an idle pool does not keep the process alive, a call in flight does', () => {
    const script = `
      const p = require('./lib/promises.js');
      const args = { argsAudioToReSample: { sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1 }, inputBuffer: Buffer.alloc(4000) };
      p.reSampleBuffers(args).then((first) => {
        console.log(first.length);
        return Promise.all([p.reSampleBuffers(args), p.reSampleBuffers(args)]);
      }).then((rest) => console.log(rest.map((r) => r.length).join(',')));`;
    const run = node(['-e', script]);
    assert.equal(run.error, undefined, 'the process ended by itself');
    assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr }, { status: 0, stdout: '8000\n8000,8000\n', stderr: '' });
  });
});

describe('the host thread pool', () => {
  test('queued calls hold their input, they do not copy it', () => {
    // 50 calls queued at once on one 40 MB Buffer: only the calls that run (4 at most) make room
    // for a result; a copy of the input per call would take 2 GB.
    const script = `
      const p = require('./lib/promises.js');
      const input = Buffer.alloc(40 << 20, 0x3c);
      const args = { argsAudioToReSample: { sampleRateInput: 48000, sampleRateOutput: 48000, channels: 1 }, inputBuffer: input };
      const before = process.memoryUsage().rss;
      const calls = Array.from({ length: 50 }, () => p.reSampleBuffers(args).then((r) => r.length));
      const queued = process.memoryUsage().rss - before;
      Promise.all(calls).then((lengths) => {
        console.log(JSON.stringify({ queued, peak: process.resourceUsage().maxRSS * 1024 - before, same: new Set(lengths).size }));
      });`;
    const run = node(['--max-old-space-size=256', '-e', script]);
    assert.equal(run.status, 0, run.stderr);
    const { queued, peak, same } = JSON.parse(run.stdout);
    assert.equal(same, 1);
    assert.ok(queued < 200 << 20, `queuing took ${queued >> 20} MB`);
    assert.ok(peak < 800 << 20, `the calls took ${peak >> 20} MB at their peak`);
  });

  test('calls waiting for a fifo hold no thread: other calls go on, and exit is not held', (t) => {
    if (process.platform !== 'linux') {
      t.skip('fifo semantics of Linux');
      return;
    }
    const fifoIn = tempPath('no-writer.fifo');
    const fifoOut = tempPath('no-reader.fifo');
    const input = tempPath('fifo-input.raw');
    for (const fifo of [fifoIn, fifoOut]) assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    fs.writeFileSync(input, Buffer.alloc(4000));
    // Five calls that cannot go on (four inputs without a writer, one output without a reader),
    // more than the pool has threads; then calls that must still run; then exit.
    const script = `
      const p = require('./lib/promises.js');
      const settings = { sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1 };
      const stuck = [];
      for (let i = 0; i < 4; i++) stuck.push(p.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: ${JSON.stringify(fifoIn)}, outputPath: '/dev/null', typeOfBinData: 0 }));
      stuck.push(p.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: ${JSON.stringify(input)}, outputPath: ${JSON.stringify(fifoOut)}, typeOfBinData: 0 }));
      for (const call of stuck) call.then(() => console.log('a stuck call ended'));
      setTimeout(async () => {
        const result = await p.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: Buffer.alloc(4000) });
        await p.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: ${JSON.stringify(input)}, outputPath: '/dev/null', typeOfBinData: 1 });
        console.log('others ran', result.length);
        process.exit(0);
      }, 200);`;
    const started = Date.now();
    const run = spawnSync(process.execPath, ['-e', script], { cwd: root, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.error, undefined, 'the process ended by itself');
    assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr }, { status: 0, stdout: 'others ran 8000\n', stderr: '' });
    assert.ok(Date.now() - started < 10000);
  });

  test('a fifo read through the promises API gives what its writer wrote', { skip: process.platform === 'win32' && 'needs POSIX fifos' }, async () => {
    const fifo = tempPath('late-writer.fifo');
    assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
    const output = tempPath('from-fifo.raw');
    const data = bytesOf(sines(3000, 1, 8000));
    const args = { argsAudioToReSample: settings(8000, 16000, 1), inputRawPath: fifo, outputPath: output, typeOfBinData: 1 };
    const call = promises.reSampleAudioFile(args);
    // The writer comes late and writes in two parts.
    await new Promise((resolve) => setTimeout(resolve, 50));
    const writer = fs.createWriteStream(fifo);
    writer.write(data.subarray(0, 5000));
    await new Promise((resolve) => setTimeout(resolve, 30));
    writer.end(data.subarray(5000));
    assert.equal(await call, undefined);
    assert.deepEqual(fs.readFileSync(output), sync.reSampleBuffers({ argsAudioToReSample: settings(8000, 16000, 1), inputBuffer: data }));
  });
});

describe('entry points', () => {
  test('the package subpath works from CommonJS and ESM and shares one set of functions', () => {
    const script = `
      import * as esm from 'ostrel-resampler-native-velisto/promises';
      import { createRequire } from 'node:module';
      const cjs = createRequire(import.meta.url)('ostrel-resampler-native-velisto/promises');
      const same = ['DataType', 'reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer', 'resample'].every((name) => esm[name] === cjs[name]);
      const result = await esm.reSampleInt16Buffer({ argsAudioToReSample: { sampleRateInput: 8000, sampleRateOutput: 8000, channels: 1 }, inputInt16Buffer: Buffer.alloc(200) });
      console.log(Object.keys(esm).join(','), same, result.length);`;
    const run = node(['--input-type=module', '-e', script]);
    assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr },
      { status: 0, stdout: 'DataType,reSampleAudioFile,reSampleBuffers,reSampleInt16Buffer,resample true 200\n', stderr: '' });
  });

  let tsc;
  try {
    tsc = require.resolve('typescript/bin/tsc', { paths: [root] });
    require.resolve('@types/node/package.json', { paths: [root] });
  } catch {
    tsc = null;
  }
  test('the declarations type-check a usage file', { skip: tsc ? false : 'typescript or @types/node is not installed' }, () => {
    const folder = tempPath('promise-types');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, 'usage.ts'), `
      import { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer, type ResamplerError } from ${JSON.stringify(`${root}/lib/promises`)};
      const argsAudioToReSample = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 };
      async function main(): Promise<number> {
        const f32: Buffer = await reSampleBuffers({ argsAudioToReSample, inputBuffer: Buffer.alloc(8) });
        const i16: Buffer = await reSampleInt16Buffer({ argsAudioToReSample, inputInt16Buffer: Buffer.alloc(4) });
        const done: undefined = await reSampleAudioFile({ argsAudioToReSample, inputRawPath: 'a', outputPath: 'b', typeOfBinData: DataType.I16 });
        // @ts-expect-error the result is a Promise, not a Buffer
        const wrong: Buffer = reSampleBuffers({ argsAudioToReSample, inputBuffer: Buffer.alloc(8) });
        try { await reSampleBuffers({ argsAudioToReSample, inputBuffer: f32 }); } catch (error) { return (error as ResamplerError).code.length; }
        return f32.length + i16.length + (done === undefined ? 0 : 1) + wrong.length;
      }
      void main();
    `);
    const run = node([tsc, '--noEmit', '--strict', '--module', 'commonjs', '--types', 'node', '--typeRoots', path.join(root, 'node_modules/@types'), path.join(folder, 'usage.ts')]);
    assert.deepEqual({ status: run.status, stdout: run.stdout }, { status: 0, stdout: '' });
  });
});
