'use strict';

// The benchmark: reSampleBuffers, reSampleInt16Buffer and reSampleAudioFile (F32 and I16)
// through the public API on generated signals, beside the peer resamplers of ostrel_peers
// in the same run. Each of our measurements runs in a child process of its own, so that its
// peak resident memory belongs to that call alone.
//
// Then the extreme ratios (65535 -> 1 and 1 -> 512 Hz, 1, 8 and 255 channels, inputs of 0 bytes, 4
// bytes and one second): the peak resident memory and the time of one reSampleBuffers call each,
// which must stay bounded by the call's input and output, whatever the ratio.
//
// Then the streaming Resampler: a whole signal through process() in chunks of 4 KiB, 64 KiB and
// 1 MiB into one reused output room, against the one-shot call on the same signal; and the peak
// resident memory of a 10-minute stream (its signal made chunk by chunk, never held whole)
// against that of an empty stream and of the one-shot call.
//
// Then the streaming Resampler beside the peers in one run: 'lagrange' and 'high' (F32, and
// 'high' on I16 into kept room) through process() in 64 KiB chunks, set-up included, beside
// soxr, libsamplerate and speexdsp streamed the same way by ostrel_peers' turns mode, every
// converter taking its turn run by run; each call's output into room kept for the run (reused)
// or, as a caller without room gets it, into new memory per call (fresh).
//
// Usage: node bench/bench.js [--runs N] [--peers PATH] [--only CASE-SUBSTRING] [--json FILE] [--no-extremes]
//        [--no-streams] [--no-side-by-side]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const readline = require('node:readline');

const root = path.join(__dirname, '..');

const CASES = [
  { name: '44100->48000 stereo', rateIn: 44100, rateOut: 48000, channels: 2, seconds: 120 },
  { name: '44100->48000 mono', rateIn: 44100, rateOut: 48000, channels: 1, seconds: 120 },
  { name: '44100->48000 8 channels', rateIn: 44100, rateOut: 48000, channels: 8, seconds: 120 },
  { name: '48000->16000 stereo', rateIn: 48000, rateOut: 16000, channels: 2, seconds: 120 },
  { name: '8000->48000 stereo', rateIn: 8000, rateOut: 48000, channels: 2, seconds: 120 },
  { name: '44100->44100 stereo', rateIn: 44100, rateOut: 44100, channels: 2, seconds: 120 },
  { name: '44100->48000 stereo 10 min', rateIn: 44100, rateOut: 48000, channels: 2, seconds: 600 },
];
const OPERATIONS = ['buffers F32', 'int16 buffer', 'file F32', 'file I16'];
const PEERS = ['libsamplerate linear', 'libsamplerate zero-order hold', 'soxr quick', 'soxr low', 'speexdsp q0'];
const FLOOR = 'memcpy + f32 to i16';

function argValue(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Megaframes of output per second for each time, as median, min and max.
function rates(frames, ms) {
  const perSecond = ms.map((t) => frames / t / 1000);
  return { median: median(perSecond), min: Math.min(...perSecond), max: Math.max(...perSecond) };
}

// ---- child: one operation on one case ----

function signal(c) {
  const frames = Math.round(c.seconds * c.rateIn);
  const samples = new Float32Array(frames * c.channels);
  for (let f = 0; f < frames; f++) {
    for (let ch = 0; ch < c.channels; ch++) {
      samples[f * c.channels + ch] = 0.45 * Math.sin(f * (0.01 + 0.003 * ch)) + 0.35 * Math.sin(f * (0.2 + 0.01 * ch));
    }
  }
  return samples;
}

function toInt16(samples) {
  const values = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) values[i] = Math.trunc(samples[i] * 32767);
  return values;
}

function status(field) {
  const match = fs.readFileSync('/proc/self/status', 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return Number(match[1]) * 1024;
}

function child(caseIndex, operation, runs) {
  const addon = require(root);
  const c = CASES[caseIndex];
  const floats = signal(c);
  const settings = { sampleRateInput: c.rateIn, sampleRateOutput: c.rateOut, channels: c.channels };
  const isI16 = operation === 'int16 buffer' || operation === 'file I16';
  const input = isI16 ? Buffer.from(toInt16(floats).buffer) : Buffer.from(floats.buffer);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-bench-'));
  const inputPath = path.join(folder, 'in.raw');
  const outputPath = path.join(folder, 'out.raw');
  if (operation.startsWith('file')) fs.writeFileSync(inputPath, input);

  const call = {
    'buffers F32': () => addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: input }).length / 4,
    'int16 buffer': () => addon.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: input }).length / 2,
    'file F32': () => {
      addon.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: inputPath, outputPath, typeOfBinData: addon.DataType.F32 });
      return fs.statSync(outputPath).size / 4;
    },
    'file I16': () => {
      addon.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: inputPath, outputPath, typeOfBinData: addon.DataType.I16 });
      return fs.statSync(outputPath).size / 2;
    },
  }[operation];

  // The first call, in a process that has done nothing else of the kind, gives the memory
  // figure: the peak resident set above what the process held just before it.
  global.gc?.();
  fs.writeFileSync('/proc/self/clear_refs', '5');  // resets the peak to the current size
  const before = status('VmRSS');
  let samples = call();
  const peak = status('VmHWM');
  const ms = [];
  for (let r = 0; r < runs; r++) {
    global.gc?.();
    const start = process.hrtime.bigint();
    samples = call();
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  fs.rmSync(folder, { recursive: true, force: true });
  process.stdout.write(JSON.stringify({ frames: samples / c.channels, ms, memory: (peak - before) / input.length }));
}

// One call at an extreme ratio, in a process of its own: its time and the peak resident memory
// it added.
function extremeChild(rateIn, rateOut, channels, bytes) {
  const addon = require(root);
  const input = Buffer.alloc(bytes, 0x3c);
  const settings = { sampleRateInput: rateIn, sampleRateOutput: rateOut, channels };
  global.gc?.();
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const before = status('VmRSS');
  const start = process.hrtime.bigint();
  // Four bytes for more than one channel end inside the first frame: a refused run, as designed.
  let output;
  try {
    output = `${addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: input }).length} B`;
  } catch (error) {
    output = `refused: ${error.message}`;
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  process.stdout.write(JSON.stringify({ ms, peak: status('VmHWM') - before, output }));
}

const STREAM_CASES = [
  { name: '44100->48000 stereo', rateIn: 44100, rateOut: 48000, channels: 2, seconds: 120 },
  { name: '44100->48000 mono', rateIn: 44100, rateOut: 48000, channels: 1, seconds: 120 },
  { name: '48000->44100 stereo', rateIn: 48000, rateOut: 44100, channels: 2, seconds: 120 },
];
const CHUNKS = [['4 KiB', 4 << 10], ['64 KiB', 64 << 10], ['1 MiB', 1 << 20]];

// One way of resampling a whole signal, timed over `runs` runs after a first one: the stream in
// chunks of `chunk` bytes into reused room, or (chunk 0) the one-shot call with a fresh result.
function streamChild(caseIndex, chunk, runs) {
  const addon = require(root);
  const c = STREAM_CASES[caseIndex];
  const input = Buffer.from(signal(c).buffer);
  const settings = { sampleRateInput: c.rateIn, sampleRateOutput: c.rateOut, channels: c.channels };
  let run;
  if (chunk === 0) {
    run = () => addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: input }).length;
  } else {
    // The one-shot functions' engine, so that the stream's cost is set against theirs.
    const resampler = new addon.Resampler({ ...settings, quality: 'lagrange' });
    const room = Buffer.alloc(resampler.maxOutputBytes(chunk));
    run = () => {
      resampler.reset();
      let bytes = 0;
      for (let at = 0; at < input.length; at += chunk) bytes += resampler.process(input.subarray(at, at + chunk), room).length;
      return bytes + resampler.flush(room).length;
    };
  }
  let bytes = run();
  const ms = [];
  for (let r = 0; r < runs; r++) {
    global.gc?.();
    const start = process.hrtime.bigint();
    bytes = run();
    ms.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  process.stdout.write(JSON.stringify({ frames: bytes / 4 / c.channels, ms }));
}

// The peak resident memory that a 10-minute stereo stream adds (its signal made one 64 KiB chunk
// at a time), a 1-second one ('seconds:1'), a stream given no input ('empty'), or the one-shot
// call on the whole signal adds.
function memoryChild(kind) {
  const addon = require(root);
  const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 };
  const frames = 44100 * 600;
  const chunkFrames = 8192;
  // The stream's chunks are copied out of one second of signal, made in advance, into one reused
  // block, as a reader of a file or a socket would fill its buffer: what grows, if anything, is the
  // resampler's. Making each sample in the loop instead costs a few MB of compiled code and its
  // feedback, which would show as growth that is not ours.
  const second = new Float32Array(44100 * 2);
  for (let f = 0; f < 44100; f++) {
    second[2 * f] = 0.45 * Math.sin(f * 0.01);
    second[2 * f + 1] = 0.35 * Math.sin(f * 0.2);
  }
  const block = new Float32Array(chunkFrames * 2);
  const chunkOf = (first, count) => {
    const samples = kind === 'one-shot' ? new Float32Array(count * 2) : block;
    for (let done = 0; done < count;) {
      const at = (first + done) % 44100;
      const take = Math.min(count - done, 44100 - at);
      samples.set(second.subarray(2 * at, 2 * (at + take)), 2 * done);
      done += take;
    }
    return Buffer.from(samples.buffer, 0, count * 8);
  };
  let input = null;
  if (kind === 'one-shot') input = Buffer.concat(Array.from({ length: Math.ceil(frames / chunkFrames) }, (_, i) => chunkOf(i * chunkFrames, Math.min(chunkFrames, frames - i * chunkFrames))));
  global.gc?.();
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const before = status('VmRSS');
  let out = 0;
  if (kind === 'one-shot') {
    out = addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: input }).length;
  } else {
    const resampler = new addon.Resampler({ ...settings, quality: 'lagrange' });
    const room = Buffer.alloc(resampler.maxOutputBytes(chunkFrames * 8));
    const total = kind === 'stream' ? frames : kind.startsWith('seconds:') ? 44100 * Number(kind.slice(8)) : 0;
    for (let first = 0; first < total; first += chunkFrames) {
      out += resampler.process(chunkOf(first, Math.min(chunkFrames, total - first)), room).length;
    }
    out += resampler.flush(room).length;
  }
  process.stdout.write(JSON.stringify({ peak: status('VmHWM') - before, rss: status('VmHWM'), out }));
}

function runStreams(runs, only) {
  console.log('\nStreaming: millions of output frames per second, median of runs [min max]; 64 KiB chunks against the one-shot call');
  const rows = [];
  for (const [index, c] of STREAM_CASES.entries()) {
    if (only && !c.name.includes(only)) continue;
    const child = (chunk) => {
      const result = spawnSync(process.execPath, ['--expose-gc', __filename, '--stream-child', String(index), String(chunk), String(runs)],
        { encoding: 'utf8', maxBuffer: 1 << 20 });
      if (result.status !== 0) throw new Error(`stream child failed: ${result.stderr}`);
      const { frames, ms } = JSON.parse(result.stdout);
      return { ...rates(frames, ms), ms: median(ms) };
    };
    const oneShot = child(0);
    console.log(`  ${c.name} (${c.seconds} s)`);
    console.log(`    ${'one-shot reSampleBuffers'.padEnd(28)} ${fmt(oneShot.median)} [${fmt(oneShot.min)} ${fmt(oneShot.max)}]  ${fmt(oneShot.ms, 1)} ms`);
    const row = { case: c.name, oneShot, chunks: {} };
    for (const [label, bytes] of CHUNKS) {
      const r = child(bytes);
      row.chunks[label] = r;
      console.log(`    ${`process(), ${label} chunks`.padEnd(28)} ${fmt(r.median)} [${fmt(r.min)} ${fmt(r.max)}]  ${fmt(r.ms, 1)} ms  ${(r.ms / oneShot.ms).toFixed(2)}x the one-shot time`);
    }
    rows.push(row);
  }
  const memory = {};
  for (const kind of ['empty', 'seconds:1', 'stream', 'one-shot']) {
    const result = spawnSync(process.execPath, ['--expose-gc', __filename, '--memory-child', kind], { encoding: 'utf8', maxBuffer: 1 << 20 });
    if (result.status !== 0) throw new Error(`memory child failed: ${result.stderr}`);
    memory[kind] = JSON.parse(result.stdout);
  }
  const mb = (bytes) => (bytes / 1048576).toFixed(1);
  console.log(`  10-minute stereo 44100->48000 F32, peak resident memory: the stream ${mb(memory.stream.rss)} MB, a 1-second stream` +
    ` ${mb(memory['seconds:1'].rss)} MB (${(memory.stream.rss / memory['seconds:1'].rss).toFixed(3)}x), a stream given no input` +
    ` ${mb(memory.empty.rss)} MB (${(memory.stream.rss / memory.empty.rss).toFixed(3)}x); growth during the stream ${mb(memory.stream.peak)} MB,` +
    ` during the one-shot call ${mb(memory['one-shot'].peak)} MB`);
  return { rows, memory };
}

function runExtremes() {
  console.log('\nExtreme ratios, one reSampleBuffers call each: time, peak resident growth, input and output bytes');
  const rows = [];
  for (const [rateIn, rateOut] of [[65535, 1], [1, 512]]) {
    for (const channels of [1, 8, 255]) {
      for (const [label, bytes] of [['0 bytes', 0], ['4 bytes', 4], ['one second', rateIn * channels * 4]]) {
        const run = spawnSync(process.execPath, ['--expose-gc', __filename, '--extreme-child', rateIn, rateOut, channels, bytes].map(String),
          { encoding: 'utf8' });
        if (run.status !== 0) throw new Error(`extreme child failed: ${run.stderr}`);
        const { ms, peak, output } = JSON.parse(run.stdout);
        rows.push({ rateIn, rateOut, channels, input: label, bytes, ms, peak, output });
        console.log(`  ${`${rateIn} -> ${rateOut}`.padEnd(12)} ${String(channels).padStart(3)} ch  ${label.padEnd(10)}` +
          ` ${fmt(ms, 2)} ms ${fmt(peak / 1048576, 1)} MB   in ${bytes} B, out ${output}`);
      }
    }
  }
  return rows;
}

// ---- the Resampler beside the peers ----

// 44100 <-> 48000 for both engines against every peer setting; the quality tool's other pairs
// for 'high' against the band-limited peers only.
const SIDE_CASES = [
  ...[[44100, 48000], [48000, 44100]].flatMap(([rateIn, rateOut]) => [1, 2].map((channels) => ({ rateIn, rateOut, channels, both: true }))),
  ...[[96000, 44100], [44100, 96000], [48000, 16000], [8000, 48000]].flatMap(([rateIn, rateOut]) =>
    [1, 2].map((channels) => ({ rateIn, rateOut, channels, both: false }))),
].map((c) => ({ ...c, name: `${c.rateIn}->${c.rateOut} ${c.channels === 1 ? 'mono' : 'stereo'}` }));
const SIDE_SECONDS = 10;
const SIDE_CHUNK = 64 << 10;
const BAND_LIMITED = { 'soxr-hq': 'soxr HQ', 'soxr-vhq': 'soxr VHQ', 'lsr-best': 'lsr best', 'lsr-medium': 'lsr medium', 'speex-10': 'speex q10' };
// Two yardsticks for 'high', from the quality tool's figures (docs/quality/figures.json) at the
// case's pair and layout: the peers that meet every target 'high' is built to, and the peers whose
// measured quality is at least 'high's own, that is, whose aliases, images and residual lie no
// higher than ours (within half a dB) and whose passband is flat within the target. The speed
// goal is set against the second.
const FIGURES = JSON.parse(fs.readFileSync(path.join(root, 'docs/quality/figures.json'), 'utf8'));
const LEVELS = ['residualDb', 'outOfBandWorstDb', 'stopbandDb', 'stopbandNoiseDb'];
const RIPPLE_TARGET_DB = 0.01;
const LEVEL_TARGET_DB = -120;
const LEVEL_SLACK_DB = 0.5;

function peersByQuality(c) {
  const at = (backend) => FIGURES.find((f) => f.backend === backend && f.rateIn === c.rateIn && f.rateOut === c.rateOut && f.channels === c.channels);
  const ours = at('high');
  const meetsTargets = [];
  const asGood = [];
  for (const key of Object.keys(BAND_LIMITED)) {
    const theirs = at(key);
    if (!ours || !theirs || theirs.rippleDb > RIPPLE_TARGET_DB) continue;
    const levels = LEVELS.filter((name) => ours[name] != null);
    if (levels.every((name) => theirs[name] <= LEVEL_TARGET_DB)) meetsTargets.push(key);
    if (levels.every((name) => theirs[name] <= ours[name] + LEVEL_SLACK_DB)) asGood.push(key);
  }
  return { meetsTargets, asGood };
}
const FAST = { 'soxr-quick': 'soxr quick', 'soxr-low': 'soxr low', 'lsr-zoh': 'lsr zero-order', 'lsr-linear': 'lsr linear', 'lsr-fastest': 'lsr fastest', 'speex-0': 'speex q0' };

// Whether this build's Resampler takes `quality`: an unknown value must be refused, or the
// option is being ignored and every row would be the default engine.
function takesQuality(addon, quality) {
  const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1 };
  try {
    new addon.Resampler({ ...settings, quality: 'no-such-quality' });
    return false;
  } catch {
    // refused, as it should be
  }
  try {
    new addon.Resampler({ ...settings, quality });
    return true;
  } catch {
    return false;
  }
}

// One case: our contenders in this process, the peers in an ostrel_peers turns process, run r of
// each before run r + 1 of any.
async function sideChild(caseIndex, runs, peersPath) {
  const addon = require(root);
  const c = SIDE_CASES[caseIndex];
  const floats = signal({ ...c, seconds: SIDE_SECONDS });
  const input = Buffer.from(floats.buffer);
  const base = { sampleRateInput: c.rateIn, sampleRateOutput: c.rateOut, channels: c.channels };
  const contenders = [];
  const engines = [];
  if (c.both) engines.push(takesQuality(addon, 'lagrange') ? ['lagrange', { quality: 'lagrange' }] : ['lagrange', {}]);
  const high = takesQuality(addon, 'high');
  if (high) engines.push(['high', { quality: 'high' }]);
  // 'high' on 16-bit samples, the same signal and chunk bytes, into kept room.
  if (high) engines.push(['highI16', { quality: 'high', type: addon.DataType.I16 }, Buffer.from(toInt16(floats).buffer)]);
  for (const [engine, option, engineInput = input] of engines) {
    const settings = { ...base, ...option };
    const probe = new addon.Resampler(settings);
    const room = Buffer.alloc(Math.max(probe.maxOutputBytes(SIDE_CHUNK), probe.maxOutputBytes()));
    for (const fresh of engine === 'highI16' ? [false] : [false, true]) {
      const into = fresh ? undefined : room;
      contenders.push({
        key: engine,
        fresh,
        run() {
          global.gc?.();
          const start = process.hrtime.bigint();
          const resampler = new addon.Resampler(settings);
          let bytes = 0;
          for (let at = 0; at < engineInput.length; at += SIDE_CHUNK) {
            bytes += resampler.process(engineInput.subarray(at, at + SIDE_CHUNK), into).length;
          }
          bytes += resampler.flush(into).length;
          const sampleBytes = engine === 'highI16' ? 2 : 4;
          return { ms: Number(process.hrtime.bigint() - start) / 1e6, frames: bytes / sampleBytes / c.channels };
        },
      });
    }
  }

  const peers = spawn(peersPath, ['turns', c.rateIn, c.rateOut, c.channels, SIDE_SECONDS, SIDE_CHUNK].map(String), { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  readline.createInterface({ input: peers.stdout }).on('line', (line) => waiting.shift()?.resolve(JSON.parse(line)));
  peers.on('exit', (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`${peersPath} turns exited with ${code}`));
  });
  const ask = (key, fresh) => new Promise((resolve, reject) => {
    waiting.push({ resolve, reject });
    peers.stdin.write(`${key}${fresh ? ' fresh' : ''}\n`);
  });
  // The peers' calls each give one chunk's output, which the allocator hands back from call to
  // call; their fresh runs are kept to the pairs of the goal, where they show it.
  for (const key of [...Object.keys(BAND_LIMITED), ...(c.both ? Object.keys(FAST) : [])]) {
    for (const fresh of c.both ? [false, true] : [false]) contenders.push({ key, fresh, run: () => ask(key, fresh) });
  }

  for (const contender of contenders) contender.frames = (await contender.run()).frames;  // warm-up
  for (const contender of contenders) contender.ms = [];
  for (let r = 0; r < runs; r++) {
    for (const contender of contenders) contender.ms.push((await contender.run()).ms);
  }
  peers.stdin.end();
  process.stdout.write(JSON.stringify({ high, contenders: contenders.map(({ key, fresh, frames, ms }) => ({ key, fresh, frames, ms })) }));
}

function runSideBySide(runs, only, peersPath) {
  console.log(`\nThe Resampler beside the peers: ${SIDE_SECONDS} s of audio per run in ${SIDE_CHUNK >> 10} KiB chunks, set-up included, one thread,` +
    ` converters taking turns run by run; ms per ${SIDE_SECONDS} s of audio, median of ${runs} runs [min max], x real time;` +
    ' output into room kept for the run / into new memory per call');
  const rows = [];
  let highMissing = false;
  for (const [index, c] of SIDE_CASES.entries()) {
    if (only && !c.name.includes(only)) continue;
    const result = spawnSync(process.execPath, ['--expose-gc', __filename, '--side-child', String(index), String(runs), peersPath],
      { encoding: 'utf8', maxBuffer: 1 << 20 });
    if (result.status !== 0) throw new Error(`side-by-side child failed: ${result.stderr}`);
    const { high, contenders } = JSON.parse(result.stdout);
    highMissing ||= !high;
    const times = {};
    for (const { key, fresh, frames, ms } of contenders) {
      times[key] ??= {};
      times[key][fresh ? 'fresh' : 'reused'] = { median: median(ms), min: Math.min(...ms), max: Math.max(...ms), frames, ms };
    }
    console.log(`  ${c.name}`);
    const label = (key) => ({ high: "ostrel 'high'", highI16: "ostrel 'high' I16", lagrange: "ostrel 'lagrange'", ...BAND_LIMITED, ...FAST }[key]);
    for (const [key, t] of Object.entries(times)) {
      const { reused, fresh } = t;
      console.log(`    ${label(key).padEnd(20)} ${fmt(reused.median, 2)} [${fmt(reused.min, 2)} ${fmt(reused.max, 2)}] ${fmt(SIDE_SECONDS * 1000 / reused.median, 0)}x` +
        `   ${fresh ? `fresh ${fmt(fresh.median, 2)} [${fmt(fresh.min, 2)} ${fmt(fresh.max, 2)}]` : ' '.repeat(31)}   ${reused.frames} frames`);
    }
    // Run r of every converter falls in one round of turns: the median of each round's ratio is
    // shifted less by a slow stretch of a shared machine than the ratio of the medians.
    const paired = (peer, ours) => median(times[peer].reused.ms.map((t, r) => t / times[ours].reused.ms[r]));
    const fastest = (keys) => keys.filter((k) => times[k]).reduce((best, k) => (times[k].reused.median < times[best].reused.median ? k : best));
    const row = { case: c.name, times };
    if (times.high) {
      const { meetsTargets, asGood } = peersByQuality(c);
      const against = (keys) => {
        if (!keys.some((k) => times[k])) return null;
        const peer = fastest(keys);
        return { peer, ratio: paired(peer, 'high') };
      };
      row.high = { asGood: against(asGood), meetsTargets: against(meetsTargets) };
      const { asGood: good, meetsTargets: meets } = row.high;
      const goal = c.both && good ? `, goal >= 1.25x: ${good.ratio >= 1.25 ? 'met' : 'MISSED'}` : '';
      console.log(good
        ? `    'high' against the fastest peer of at least its measured quality (${BAND_LIMITED[good.peer]}): ${good.ratio.toFixed(2)}x${goal}`
        : "    'high': no peer of at least its measured quality");
      if (meets) console.log(`    'high' against the fastest peer meeting its targets (${BAND_LIMITED[meets.peer]}): ${meets.ratio.toFixed(2)}x`);
      if (times.highI16) {
        row.highI16 = { soxrHq: paired('soxr-hq', 'highI16'), soxrVhq: paired('soxr-vhq', 'highI16') };
        console.log(`    'high' I16 against soxr HQ: ${row.highI16.soxrHq.toFixed(2)}x, against soxr VHQ: ${row.highI16.soxrVhq.toFixed(2)}x` +
          ` ('high' F32: ${paired('soxr-hq', 'high').toFixed(2)}x, ${paired('soxr-vhq', 'high').toFixed(2)}x)`);
      }
    }
    if (times.lagrange) {
      const peer = fastest(Object.keys(FAST));
      row.lagrange = { peer, ratio: paired(peer, 'lagrange') };
      console.log(`    'lagrange' against the fastest peer setting (${FAST[peer]}): ${row.lagrange.ratio.toFixed(2)}x`);
    }
    rows.push(row);
  }
  if (highMissing) console.log("  (this build's Resampler does not take quality: 'high'; its rows are left out)");
  printSideTables(rows);
  return rows;
}

// The same figures as Markdown tables, for the README.
function printSideTables(rows) {
  const ms = (t) => (t ? t.reused.median.toFixed(2) : '—');
  const ours = (t) => `${t.reused.median.toFixed(2)} (${Math.round(SIDE_SECONDS * 1000 / t.reused.median)}x)`;
  const highRows = rows.filter((r) => r.high);
  if (highRows.length) {
    console.log(`\nms per ${SIDE_SECONDS} s of audio, median (x real time); output into kept room unless said otherwise;` +
      ' x: median over runs of the peer\'s time over ours in the same run\n');
    console.log(`| pair | layout | 'high' | 'high', new memory per call | ${Object.values(BAND_LIMITED).join(' | ')} |` +
      " fastest as good | 'high' x | fastest meeting the targets | 'high' x |");
    console.log(`|---|---|--:|--:|${Object.keys(BAND_LIMITED).map(() => '--:').join('|')}|---|--:|---|--:|`);
    const versus = (v) => (v ? `${BAND_LIMITED[v.peer]} | ${v.ratio.toFixed(2)}` : '— | —');
    for (const r of highRows) {
      const [pair, layout] = r.case.split(' ');
      console.log(`| ${pair.replace('->', ' → ')} | ${layout} | ${ours(r.times.high)} | ${r.times.high.fresh.median.toFixed(2)} | ` +
        `${Object.keys(BAND_LIMITED).map((k) => ms(r.times[k])).join(' | ')} | ${versus(r.high.asGood)} | ${versus(r.high.meetsTargets)} |`);
    }
  }
  // The speed goals of 'high', F32 and I16 streamed into kept room: 1.25 times soxr HQ at 44100 <->
  // 48000, and soxr VHQ's speed at the wide ratios where a direct filter pays most.
  const goals = highRows.map((r) => {
    const [pair] = r.case.split(' ');
    if (r.case.startsWith('44100->48000') || r.case.startsWith('48000->44100')) return { r, pair, peer: 'soxr-hq', goal: 1.25 };
    if (pair === '96000->44100' || pair === '48000->16000') return { r, pair, peer: 'soxr-vhq', goal: 1 };
    return null;
  }).filter((g) => g && g.r.times[g.peer] && g.r.times.highI16);
  if (goals.length) {
    console.log("\nThe speed goals of 'high' (peer's time over ours, median over runs of the same run's ratio):\n");
    console.log('| pair | layout | against | goal | F32 | I16 | |');
    console.log('|---|---|---|--:|--:|--:|---|');
    for (const { r, peer, goal } of goals) {
      const [pair, layout] = r.case.split(' ');
      const ratio = (ours) => median(r.times[peer].reused.ms.map((t, i) => t / r.times[ours].reused.ms[i]));
      const f32 = ratio('high'), i16 = ratio('highI16');
      console.log(`| ${pair.replace('->', ' → ')} | ${layout} | ${BAND_LIMITED[peer]} | ${goal.toFixed(2)} | ${f32.toFixed(2)} | ${i16.toFixed(2)} | ` +
        `${f32 >= goal && i16 >= goal ? 'met' : 'MISSED'} |`);
    }
  }
  const lagrangeRows = rows.filter((r) => r.lagrange);
  if (lagrangeRows.length) {
    console.log('');
    console.log(`| pair | layout | 'lagrange' | 'lagrange', new memory per call | ${Object.values(FAST).join(' | ')} | fastest | 'lagrange' x |`);
    console.log(`|---|---|--:|--:|${Object.keys(FAST).map(() => '--:').join('|')}|---|--:|`);
    for (const r of lagrangeRows) {
      const [pair, layout] = r.case.split(' ');
      console.log(`| ${pair.replace('->', ' → ')} | ${layout} | ${ours(r.times.lagrange)} | ${r.times.lagrange.fresh.median.toFixed(2)} | ` +
        `${Object.keys(FAST).map((k) => ms(r.times[k])).join(' | ')} | ${FAST[r.lagrange.peer]} | ${r.lagrange.ratio.toFixed(2)} |`);
    }
  }
}

// ---- parent ----

function runPeers(peersPath, c, runs) {
  const result = spawnSync(peersPath, [c.rateIn, c.rateOut, c.channels, c.seconds, runs].map(String), { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${peersPath} failed: ${result.stderr}`);
  const peers = {};
  for (const line of result.stdout.trim().split('\n')) {
    const { peer, frames, ms } = JSON.parse(line);
    peers[peer] = rates(frames, ms);
  }
  return peers;
}

function runOurs(caseIndex, operation, runs) {
  const result = spawnSync(process.execPath, ['--expose-gc', __filename, '--child', String(caseIndex), operation, String(runs)], {
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
  if (result.status !== 0) throw new Error(`child ${operation} failed: ${result.stderr}`);
  const { frames, ms, memory } = JSON.parse(result.stdout);
  return { ...rates(frames, ms), memory };
}

const fmt = (x, digits = 1) => x.toFixed(digits).padStart(7);

function main() {
  const runs = Number(argValue('--runs', '7'));
  const peersPath = argValue('--peers', path.join(root, 'build-dev/bench/ostrel_peers'));
  const only = argValue('--only', '');
  const jsonPath = argValue('--json', '');
  const report = [];

  console.log(`Millions of output frames per second: median of ${runs} runs [min max]; memory: peak resident growth during one call / input bytes`);
  for (const [index, c] of CASES.entries()) {
    if (only && !c.name.includes(only)) continue;
    const peers = runPeers(peersPath, c, c.seconds > 120 ? Math.min(runs, 3) : runs);
    const ours = {};
    for (const op of OPERATIONS) ours[op] = runOurs(index, op, c.seconds > 120 ? Math.min(runs, 3) : runs);
    const fastest = PEERS.reduce((best, p) => (peers[p].median > peers[best].median ? p : best), PEERS[0]);
    const floor = peers[FLOOR].median;
    const target = Math.min(1.25 * peers[fastest].median, 0.6 * floor);
    report.push({ case: c.name, ours, peers, fastest, target });

    console.log(`\n${c.name} (${c.seconds} s of audio)`);
    for (const p of [...PEERS, FLOOR]) {
      const r = peers[p];
      console.log(`  ${p.padEnd(30)} ${fmt(r.median)} [${fmt(r.min)} ${fmt(r.max)}]`);
    }
    console.log(`  ${'ours'.padEnd(30)} ${'median'.padStart(7)} [${'min'.padStart(7)} ${'max'.padStart(7)}]  memory  /fastest peer  /floor  target ${target.toFixed(1)}`);
    for (const op of OPERATIONS) {
      const r = ours[op];
      const mark = r.median >= target ? 'met' : 'MISSED';
      console.log(`  ${op.padEnd(30)} ${fmt(r.median)} [${fmt(r.min)} ${fmt(r.max)}]  ${fmt(r.memory, 2)}x ${fmt(r.median / peers[fastest].median, 2)}x ${fmt(r.median / floor, 2)}x  ${mark}`);
    }
    const fileVsBuffer = (ours['buffers F32'].median / ours['file F32'].median);
    const fileVsInt16 = (ours['int16 buffer'].median / ours['file I16'].median);
    console.log(`  file time / buffer time: F32 ${fileVsBuffer.toFixed(2)}, I16 ${fileVsInt16.toFixed(2)} (goal <= 1.30); fastest peer: ${fastest}`);
  }
  const streams = process.argv.includes('--no-streams') ? null : runStreams(runs, only);
  const extremes = process.argv.includes('--no-extremes') ? [] : runExtremes();
  const sideBySide = process.argv.includes('--no-side-by-side') ? null : runSideBySide(runs, only, peersPath);
  if (jsonPath) fs.writeFileSync(jsonPath, JSON.stringify({ cases: report, streams, extremes, sideBySide }, null, 2));
}

if (process.argv[2] === '--child') {
  child(Number(process.argv[3]), process.argv[4], Number(process.argv[5]));
} else if (process.argv[2] === '--stream-child') {
  streamChild(Number(process.argv[3]), Number(process.argv[4]), Number(process.argv[5]));
} else if (process.argv[2] === '--memory-child') {
  memoryChild(process.argv[3]);
} else if (process.argv[2] === '--side-child') {
  sideChild(Number(process.argv[3]), Number(process.argv[4]), process.argv[5]).catch((error) => {
    console.error(error);
    process.exit(1);
  });
} else if (process.argv[2] === '--extreme-child') {
  extremeChild(...process.argv.slice(3, 7).map(Number));
} else {
  main();
}
