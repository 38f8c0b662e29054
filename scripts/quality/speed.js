'use strict';

// Speed of 'high' beside the band-limited peers, in one run of the peers harness per rate pair
// and channel count (ostrel_peers_engine hq: one thread, output buffers reused, the converters
// taking turns run by run). Prints a Markdown table of median times and the ratio of the
// fastest peer's time to ours, for the peers that meet every 'high' target (soxr HQ, soxr VHQ
// and libsamplerate best, as scripts/quality/run.js measures them) and for soxr VHQ, the
// fastest peer whose every alias and image figure is at least as low as ours, and for soxr HQ.
// Then the same signal through the public API: a Resampler of each quality (and 'high' on 16-bit
// samples), the input in 64 KiB chunks into room sized once (maxOutputBytes) and reused,
// flushed; median ms, the cost of 'high' over 'lagrange', and soxr HQ and VHQ's time for the same
// signal from the peers harness, run in turn with ours (one harness run after each of our runs),
// over ours.
//
//   node scripts/quality/speed.js [--seconds 10] [--runs 9] [--peers PATH] [--pairs 44100:48000,...]

const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { PAIRS } = require('./run.js');

function arg(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const MEETING_TARGETS = ['soxr HQ', 'soxr VHQ', 'libsamplerate sinc best'];

const CHUNK_BYTES = 1 << 16;

// Two sines, interleaved F32, as the peers harness makes its signal.
function twoSines(rate, seconds, channels) {
  const frames = Math.round(rate * seconds);
  const out = new Float32Array(frames * channels);
  for (let n = 0; n < frames; n++) {
    const v = 0.4 * Math.sin((2 * Math.PI * 997 * n) / rate) + 0.3 * Math.sin((2 * Math.PI * 5003 * n) / rate);
    for (let c = 0; c < channels; c++) out[n * channels + c] = v;
  }
  return Buffer.from(out.buffer);
}

// The same signal as 16-bit samples.
function toInt16(floats) {
  const f = new Float32Array(floats.buffer, floats.byteOffset, floats.length / 4);
  return Buffer.from(Int16Array.from(f, (v) => Math.trunc(v * 32767)).buffer);
}

// The peers harness's times of one run each, by peer name.
function peerTimes(peers, rateIn, rateOut, channels, seconds, runs) {
  const result = spawnSync(peers, ['hq', rateIn, rateOut, channels, seconds, runs].map(String), { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${peers} failed: ${result.stderr}`);
  return Object.fromEntries(result.stdout.trim().split('\n').map((line) => {
    const { peer, ms } = JSON.parse(line);
    return [peer, ms];
  }));
}

// Median ms of a whole stream through the public Resampler, room reused across runs; `names`
// are quality names, with ' I16' for 16-bit samples ('high I16'). With `peers`, each run is
// followed by one run of the harness, whose soxr HQ and VHQ times join as 'soxr HQ' and 'soxr VHQ'.
function apiTimes(names, rateIn, rateOut, channels, seconds, runs, peers) {
  const { Resampler, DataType } = require(path.join(__dirname, '..', '..'));
  const floats = twoSines(rateIn, Number(seconds), channels);
  const inputs = { F32: floats, I16: toInt16(floats) };
  const soxr = peers ? ['soxr HQ', 'soxr VHQ'] : [];
  const times = Object.fromEntries([...names, ...soxr].map((q) => [q, []]));
  const rooms = {};
  for (let run = 0; run < Number(runs) + 1; run++) {
    for (const name of names) {
      const [quality, encoding = 'F32'] = name.split(' ');
      const input = inputs[encoding];
      const start = process.hrtime.bigint();
      const resampler = new Resampler({ sampleRateInput: rateIn, sampleRateOutput: rateOut, channels, quality, type: DataType[encoding] });
      const bytes = Math.max(resampler.maxOutputBytes(CHUNK_BYTES), resampler.maxOutputBytes());
      if (!rooms[name] || rooms[name].length < bytes) rooms[name] = Buffer.alloc(bytes);
      for (let at = 0; at < input.length; at += CHUNK_BYTES) resampler.process(input.subarray(at, at + CHUNK_BYTES), rooms[name]);
      resampler.flush(rooms[name]);
      // The first run touches the rooms' fresh memory; it is left out.
      if (run > 0) times[name].push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    if (peers && run > 0) {
      const ms = peerTimes(peers, rateIn, rateOut, channels, seconds, 1);
      for (const peer of soxr) times[peer].push(ms[peer][0]);
    }
  }
  return Object.fromEntries([...names, ...soxr].map((q) => [q, median(times[q])]));
}

function main() {
  const seconds = arg('--seconds', '10');
  const runs = arg('--runs', '9');
  const peers = arg('--peers', path.join(__dirname, '..', '..', 'build-dev/native/engine/sinc/bench/ostrel_peers_engine'));
  const pairs = arg('--pairs')
    ? arg('--pairs').split(',').map((s) => { const [rateIn, rateOut] = s.split(':').map(Number); return { rateIn, rateOut }; })
    : PAIRS;
  console.log(`| pair | layout | high (ms) | soxr HQ | soxr VHQ | lsr medium | lsr best | speex q10 | x fastest meeting targets | x soxr HQ | x soxr VHQ |`);
  console.log('|---|---|---|---|---|---|---|---|---|---|---|');
  for (const { rateIn, rateOut } of pairs) {
    for (const channels of [1, 2]) {
      const ms = Object.fromEntries(
        Object.entries(peerTimes(peers, rateIn, rateOut, channels, seconds, runs)).map(([peer, times]) => [peer, median(times)]),
      );
      const ours = ms['ostrel high'];
      const fastest = Math.min(...MEETING_TARGETS.map((p) => ms[p]));
      const cell = (p) => ms[p].toFixed(2);
      console.log(
        `| ${rateIn}->${rateOut} | ${channels === 1 ? 'mono' : 'stereo'} | ${ours.toFixed(2)} | ${cell('soxr HQ')} | ${cell('soxr VHQ')} | ` +
          `${cell('libsamplerate sinc medium')} | ${cell('libsamplerate sinc best')} | ${cell('speexdsp q10')} | ` +
          `${(fastest / ours).toFixed(2)} | ${(ms['soxr HQ'] / ours).toFixed(2)} | ${(ms['soxr VHQ'] / ours).toFixed(2)} |`,
      );
    }
  }
  console.log(`\n${seconds} s of input per run, median of ${runs} runs, set-up included.`);
  console.log(`\nThrough the public API (Resampler, ${CHUNK_BYTES / 1024} KiB chunks into reused room):\n`);
  console.log(
    `| pair | layout | 'high' (ms) | 'high' I16 (ms) | 'lagrange' (ms) | 'high' / 'lagrange' | 'high', x real time | ` +
      `soxr HQ (ms) | soxr VHQ (ms) | 'high' x soxr HQ | 'high' I16 x soxr HQ | 'high' x soxr VHQ |`,
  );
  console.log('|---|---|---|---|---|---|---|---|---|---|---|---|');
  for (const { rateIn, rateOut } of pairs) {
    for (const channels of [1, 2]) {
      const ms = apiTimes(['high', 'high I16', 'lagrange'], rateIn, rateOut, channels, seconds, runs, peers);
      const over = (peer, ours) => (ms[peer] / ms[ours]).toFixed(2);
      console.log(`| ${rateIn}->${rateOut} | ${channels === 1 ? 'mono' : 'stereo'} | ${ms.high.toFixed(2)} | ${ms['high I16'].toFixed(2)} | ` +
        `${ms.lagrange.toFixed(2)} | ${(ms.high / ms.lagrange).toFixed(1)} | ${Math.round((1000 * Number(seconds)) / ms.high)} | ` +
        `${ms['soxr HQ'].toFixed(2)} | ${ms['soxr VHQ'].toFixed(2)} | ${over('soxr HQ', 'high')} | ${over('soxr HQ', 'high I16')} | ` +
        `${over('soxr VHQ', 'high')} |`);
    }
  }
}

if (require.main === module) main();
