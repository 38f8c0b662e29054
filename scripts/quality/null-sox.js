'use strict';

// The null test against sox's `rate -v`: band-limited float tones (below 18 kHz) resampled by
// sox and by our 'high' converter, subtracted frame by frame with no alignment search; the
// level is the residual's RMS over the signal's RMS, in dB, the first and last 100 ms left out
// (where either converter's window reaches past the input). Both converters put output frame k
// at input time k * rateIn / rateOut, so what remains is the difference of their filters in the
// tones' band and their rounding.
//
//   node scripts/quality/null-sox.js [--pairs 44100:48000,...] [--channels 1,2]
//
// Needs sox on the PATH (Debian: sox).

const { spawnSync } = require('node:child_process');

const { resamplerBackend } = require('./backends.js');

const PAIRS = [
  [44100, 48000], [48000, 44100], [44100, 96000], [96000, 48000],
].map(([rateIn, rateOut]) => ({ rateIn, rateOut }));

// Tones spread over the band up to 18 kHz; channel c shifts them, so channels differ.
const FREQUENCIES = [97, 440, 1234.5, 3150, 6007, 9876, 13001, 15500, 17900];
// Peaks stay below full scale (sox clips its float output there).
const LEVELS = {
  music: (f) => 0.12 * Math.min(1, 4000 / f),
  flat: () => 0.1,
};
const SECONDS = 1.5;
const SKIP_SECONDS = 0.1;

function soxAvailable() {
  const probe = spawnSync('sox', ['--version'], { encoding: 'utf8' });
  return probe.status === 0;
}

function toneMix(rate, frames, channels, level) {
  const out = new Float32Array(frames * channels);
  for (let c = 0; c < channels; c++) {
    for (let i = 0; i < FREQUENCIES.length; i++) {
      const f = FREQUENCIES[i] - 37 * c;
      const w = (2 * Math.PI * f) / rate;
      const phase = 0.7 * i + c;
      const amplitude = level(f);
      for (let n = 0; n < frames; n++) out[n * channels + c] += amplitude * Math.sin(w * n + phase);
    }
  }
  return out;
}

// Raw 32-bit float through `sox ... rate -v`, undithered.
function soxRate(input, rateIn, rateOut, channels) {
  const raw = (rate) => ['-t', 'raw', '-e', 'floating-point', '-b', '32', '-r', String(rate), '-c', String(channels)];
  const args = ['-D', '-V1', ...raw(rateIn), '-', ...raw(rateOut), '-', 'rate', '-v'];
  const result = spawnSync('sox', args, {
    input: Buffer.from(input.buffer, input.byteOffset, input.byteLength),
    maxBuffer: 1 << 30,
  });
  if (result.status !== 0) throw new Error(`sox ${args.join(' ')} failed: ${result.error ?? result.stderr}`);
  const bytes = result.stdout;
  return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
}

// The null level of 'high' against sox at one pair, in dB.
function nullTest({ rateIn, rateOut }, channels = 1, material = 'music') {
  const frames = Math.round(SECONDS * rateIn);
  const input = toneMix(rateIn, frames, channels, LEVELS[material]);
  const ours = resamplerBackend('high')(input, rateIn, rateOut, channels);
  const theirs = soxRate(input, rateIn, rateOut, channels);
  const total = Math.min(ours.length, theirs.length) / channels;
  const skip = Math.round(SKIP_SECONDS * rateOut);
  let residual = 0, signal = 0;
  for (let i = skip * channels; i < (total - skip) * channels; i++) {
    const d = ours[i] - theirs[i];
    residual += d * d;
    signal += theirs[i] * theirs[i];
  }
  return 10 * Math.log10(residual / signal);
}

function main() {
  const at = process.argv.indexOf('--pairs');
  const pairs = at >= 0
    ? process.argv[at + 1].split(',').map((p) => p.split(':').map(Number)).map(([rateIn, rateOut]) => ({ rateIn, rateOut }))
    : PAIRS;
  const ch = process.argv.indexOf('--channels');
  const layouts = ch >= 0 ? process.argv[ch + 1].split(',').map(Number) : [1, 2];
  if (!soxAvailable()) {
    console.error('null-sox: sox is not on the PATH (Debian: sox)');
    process.exit(1);
  }
  console.log('null against sox rate -v (dB)');
  console.log('pair          channels  music    flat');
  for (const pair of pairs) {
    for (const channels of layouts) {
      const [music, flat] = ['music', 'flat'].map((m) => nullTest(pair, channels, m).toFixed(1));
      console.log(`${`${pair.rateIn}->${pair.rateOut}`.padEnd(14)}${String(channels).padEnd(10)}${music.padEnd(9)}${flat}`);
    }
  }
}

if (require.main === module) main();

module.exports = { nullTest, soxRate, soxAvailable, PAIRS };
