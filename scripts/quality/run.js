'use strict';

// The quality tool: swept tones and band-limited noise through converters at the rate pairs of
// the 'high' setting's targets, mono and stereo; prints the figures and, with --plots, draws
// the frequency responses, residuals and an aliasing map into docs/quality/.
//
//   node scripts/quality/run.js [--backends high,soxr-hq,...] [--pairs 44100:48000,...]
//                               [--channels 1,2] [--plots] [--json FILE]
//
// Backends (scripts/quality/backends.js): high (our converter through the public Resampler),
// tool-high and high-portable (through build-dev/native/engine/sinc/bench/ostrel_sinc_tool), lagrange (the
// Resampler's default), oneshot-lagrange (reSampleBuffers), and the peers soxr-hq, soxr-vhq, lsr-medium, lsr-best, speex-10
// (build-dev/native/engine/sinc/bench/ostrel_peers_engine). Build the tools with: cmake -S . -B build-dev
// -DOSTREL_BUILD_BENCHMARKS=ON -DOSTREL_BUILD_ADDON=OFF && cmake --build build-dev -j8 --target
// ostrel_sinc_tool ostrel_peers_engine

const fs = require('node:fs');
const path = require('node:path');

const { backend } = require('./backends.js');
const { measurePair } = require('./measure.js');
const { tones, powerSpectrum, powerDb } = require('./dsp.js');
const { lineChart, levelMap, levelMapChart } = require('./plot.js');

const PAIRS = [
  [44100, 48000], [48000, 44100], [96000, 44100], [44100, 96000], [48000, 16000], [8000, 48000],
].map(([rateIn, rateOut]) => ({ rateIn, rateOut }));

function arg(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : fallback;
}

const f1 = (v) => (v === null || v === undefined ? '-' : v.toFixed(1));

function printRow(name, m) {
  console.log(
    [
      `${m.rateIn}->${m.rateOut}`.padEnd(12),
      (m.channels === 1 ? 'mono' : 'stereo').padEnd(7),
      name.padEnd(14),
      m.rippleDb.toFixed(5).padStart(9),
      f1(m.residualDb).padStart(8),
      f1(m.stopbandDb).padStart(8),
      f1(m.outOfBandWorstDb).padStart(8),
      f1(m.outOfBandMeanDb).padStart(8),
      f1(m.stopbandNoiseDb).padStart(8),
    ].join(' '),
  );
}

function pairName(p) {
  return `${p.rateIn}->${p.rateOut}`;
}

// Gain and leak against frequency over the lower Nyquist frequency, one curve per pair.
function responseCharts(results) {
  const series = results.map((m) => ({
    name: `${m.rateIn}->${m.rateOut}`,
    points: [...m.curves.passband.filter((p) => p.channel === 0), ...m.curves.transition, ...m.curves.stopband.filter((p) => p.channel === 0)]
      .sort((a, b) => a.frequency - b.frequency)
      .map((p) => ({ x: p.frequency / (Math.min(m.rateIn, m.rateOut) / 2), y: p.frequency < Math.min(m.rateIn, m.rateOut) / 2 ? p.gainDb : p.outputDb })),
  }));
  const passband = results.map((m) => ({
    name: `${m.rateIn}->${m.rateOut}`,
    points: m.curves.passband.filter((p) => p.channel === 0).map((p) => ({ x: p.frequency / (Math.min(m.rateIn, m.rateOut) / 2), y: p.gainDb })),
  }));
  const residual = results.map((m) => ({
    name: `${m.rateIn}->${m.rateOut}`,
    points: m.curves.passband.filter((p) => p.channel === 0).map((p) => ({ x: p.frequency / (Math.min(m.rateIn, m.rateOut) / 2), y: p.residualDb })),
  }));
  const x = { min: 0, max: 2.2, step: 0.2 };
  return {
    'response.svg': lineChart({
      title: "'high': gain, and past the lower Nyquist frequency what comes out (tones of -6 dBFS)",
      xLabel: 'input frequency / lower Nyquist frequency', yLabel: 'dB re tone', x, y: { min: -180, max: 10, step: 10 }, series,
    }),
    'passband.svg': lineChart({
      title: "'high': passband gain (target +/-0.0001 dB to 0.91)",
      xLabel: 'input frequency / lower Nyquist frequency', yLabel: 'gain (dB)', x: { min: 0, max: 1, step: 0.1 },
      y: { min: -0.0002, max: 0.0002, step: 0.00005 }, series: passband,
    }),
    'residual.svg': lineChart({
      title: "'high': residual of passband tones (images, aliases, rounding)",
      xLabel: 'input frequency / lower Nyquist frequency', yLabel: 'dB re tone', x: { min: 0, max: 1, step: 0.1 },
      y: { min: -160, max: -100, step: 10 }, series: residual,
    }),
  };
}

// Residuals of every backend at one pair, mono.
function peerChart(pair, byBackend) {
  const series = Object.entries(byBackend).map(([name, m]) => ({
    name,
    points: [
      ...m.curves.passband.filter((p) => p.channel === 0).map((p) => ({ x: p.frequency / (Math.min(m.rateIn, m.rateOut) / 2), y: p.residualDb })),
      { x: 0, y: null },
      ...m.curves.stopband.filter((p) => p.channel === 0).map((p) => ({ x: p.frequency / (Math.min(m.rateIn, m.rateOut) / 2), y: p.outputDb })),
    ],
  }));
  return lineChart({
    title: `${pairName(pair)} mono: residual of passband tones, then what passes of stopband tones`,
    xLabel: 'input frequency / lower Nyquist frequency', yLabel: 'dB re tone',
    x: { min: 0, max: Math.max(1, pair.rateIn / Math.min(pair.rateIn, pair.rateOut)), step: 0.1 }, y: { min: -180, max: -60, step: 10 }, series,
  });
}

// Input tone frequency across, output spectrum up: where each tone's energy lands.
function aliasMap(resample, pair) {
  const columns = 256, rows = 256, size = 4096;
  const frames = Math.max(65536, Math.ceil((65536 * pair.rateIn) / pair.rateOut));
  const levels = [];
  for (let i = 0; i < columns; i++) {
    const f = ((i + 0.5) / columns) * (pair.rateIn / 2);
    const out = resample(tones([f], 0.5, pair.rateIn, frames), pair.rateIn, pair.rateOut, 1);
    const power = powerSpectrum(out, 1, 0, 4096, out.length - 4096, size);
    const column = new Array(rows).fill(-200);
    for (let b = 0; b < power.length; b++) {
      const r = Math.min(rows - 1, Math.floor((b / power.length) * rows));
      column[r] = Math.max(column[r], powerDb(power[b] / 0.125));
    }
    levels.push(column);
  }
  return levelMapChart({
    title: `'high', ${pair.rateIn} Hz to ${pair.rateOut} Hz: where each input tone's energy lands (dB re tone)`,
    png: levelMap(levels, -180), columns, rows, xMax: pair.rateIn / 2000, yMax: pair.rateOut / 2000, floor: -180,
  });
}

function main() {
  const backends = arg('--backends', 'high').split(',');
  const pairs = arg('--pairs') ? arg('--pairs').split(',').map((s) => { const [a, b] = s.split(':').map(Number); return { rateIn: a, rateOut: b }; }) : PAIRS;
  const channelCounts = arg('--channels', '1,2').split(',').map(Number);
  const plots = process.argv.includes('--plots');
  const all = [];
  console.log('pair         layout  converter         ripple residual stopband  oob-max oob-mean  stop-noise   (dB)');
  for (const pair of pairs) {
    for (const channels of channelCounts) {
      for (const name of backends) {
        let m;
        try {
          m = measurePair(backend(name), pair, channels, plots && channels === 1);
        } catch (error) {
          // The add-on's one-shot calls take rates up to 65535 only, for one.
          console.log(`${pairName(pair).padEnd(12)} ${(channels === 1 ? 'mono' : 'stereo').padEnd(7)} ${name.padEnd(14)} not measured: ${error.message.split('\n')[0]}`);
          continue;
        }
        printRow(name, m);
        all.push({ backend: name, ...m });
      }
    }
  }
  const json = arg('--json');
  if (json) fs.writeFileSync(json, JSON.stringify(all.map(({ curves, ...rest }) => rest), null, 1));
  if (plots) {
    const folder = path.join(__dirname, '..', '..', 'docs', 'quality');
    fs.mkdirSync(folder, { recursive: true });
    const high = all.filter((m) => m.backend === backends[0] && m.channels === 1);
    for (const [file, svg] of Object.entries(responseCharts(high))) fs.writeFileSync(path.join(folder, file), svg);
    for (const pair of pairs) {
      const byBackend = Object.fromEntries(all.filter((m) => m.channels === 1 && m.rateIn === pair.rateIn && m.rateOut === pair.rateOut).map((m) => [m.backend, m]));
      if (Object.keys(byBackend).length > 1) fs.writeFileSync(path.join(folder, `peers-${pair.rateIn}-${pair.rateOut}.svg`), peerChart(pair, byBackend));
    }
    for (const pair of [{ rateIn: 48000, rateOut: 44100 }, { rateIn: 44100, rateOut: 48000 }]) {
      fs.writeFileSync(path.join(folder, `alias-map-${pair.rateIn}-${pair.rateOut}.svg`), aliasMap(backend(backends[0]), pair));
    }
    console.log(`plots in ${folder}`);
  }
}

if (require.main === module) main();

module.exports = { PAIRS };
