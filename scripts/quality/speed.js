'use strict';

// Speed of 'high' beside the band-limited peers, in one run of the peers harness per rate pair
// and channel count (ostrel_peers_engine hq: one thread, output buffers reused, the converters
// taking turns run by run). Prints a Markdown table of median times and the ratio of the
// fastest peer's time to ours, for the peers that meet every 'high' target (soxr HQ, soxr VHQ
// and libsamplerate best, as scripts/quality/run.js measures them) and for soxr VHQ, the
// fastest peer whose every alias and image figure is at least as low as ours.
//
//   node scripts/quality/speed.js [--seconds 10] [--runs 9] [--peers PATH]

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

function main() {
  const seconds = arg('--seconds', '10');
  const runs = arg('--runs', '9');
  const peers = arg('--peers', path.join(__dirname, '..', '..', 'build-dev/engine/bench/ostrel_peers_engine'));
  console.log(`| pair | layout | high (ms) | soxr HQ | soxr VHQ | lsr medium | lsr best | speex q10 | x fastest meeting targets | x soxr VHQ |`);
  console.log('|---|---|---|---|---|---|---|---|---|---|');
  for (const { rateIn, rateOut } of PAIRS) {
    for (const channels of [1, 2]) {
      const result = spawnSync(peers, ['hq', rateIn, rateOut, channels, seconds, runs].map(String), { encoding: 'utf8' });
      if (result.status !== 0) throw new Error(`${peers} failed: ${result.stderr}`);
      const ms = {};
      for (const line of result.stdout.trim().split('\n')) {
        const { peer, ms: times } = JSON.parse(line);
        ms[peer] = median(times);
      }
      const ours = ms['ostrel high'];
      const fastest = Math.min(...MEETING_TARGETS.map((p) => ms[p]));
      const cell = (p) => ms[p].toFixed(2);
      console.log(
        `| ${rateIn}->${rateOut} | ${channels === 1 ? 'mono' : 'stereo'} | ${ours.toFixed(2)} | ${cell('soxr HQ')} | ${cell('soxr VHQ')} | ` +
          `${cell('libsamplerate sinc medium')} | ${cell('libsamplerate sinc best')} | ${cell('speexdsp q10')} | ` +
          `${(fastest / ours).toFixed(2)} | ${(ms['soxr VHQ'] / ours).toFixed(2)} |`,
      );
    }
  }
  console.log(`\n${seconds} s of input per run, median of ${runs} runs, set-up included.`);
}

if (require.main === module) main();
