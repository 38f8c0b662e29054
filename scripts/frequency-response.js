'use strict';

// Measures the resampler's frequency response at 44100 Hz -> 48000 Hz and draws it as an SVG.
//
//   node scripts/frequency-response.js [output.svg]     (default: docs/frequency-response.svg)
//
// Each point is one sine of amplitude 0.5 sent through reSampleBuffers. Output frame j lies at a
// position that grows linearly with j, so the resampled tone is a sine of frequency f at the output
// rate: a least-squares fit of sin and cos at that frequency, over the output without its first and
// last frames, gives the gain at f, and what the fit leaves over (the images and aliases of the
// interpolation, and rounding noise) is the residual, given relative to the tone. The small spike
// near 20.1 kHz is real: there the image at 2 x 44100 - f folds back onto f itself.

const fs = require('node:fs');
const path = require('node:path');

const { reSampleBuffers } = require('../lib/index.js');

const INPUT_RATE = 44100;
const OUTPUT_RATE = 48000;
const FRAMES = 16384;
const AMPLITUDE = 0.5;
const EDGE = 256; // output frames left out at each end: the start reads the zero history
const STEP = 50;
const HIGHEST = 22000; // a sine at the input Nyquist frequency, 22050 Hz, samples as all zeros

function measure(frequency) {
  const input = new Float32Array(FRAMES);
  for (let n = 0; n < FRAMES; n++) input[n] = AMPLITUDE * Math.sin((2 * Math.PI * frequency * n) / INPUT_RATE);
  const bytes = reSampleBuffers({
    argsAudioToReSample: { sampleRateInput: INPUT_RATE, sampleRateOutput: OUTPUT_RATE, channels: 1 },
    inputBuffer: Buffer.from(input.buffer),
  });
  const output = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));

  const omega = (2 * Math.PI * frequency) / OUTPUT_RATE;
  const end = output.length - EDGE;
  let ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (let j = EDGE; j < end; j++) {
    const s = Math.sin(omega * j);
    const c = Math.cos(omega * j);
    ss += s * s; sc += s * c; cc += c * c; ys += output[j] * s; yc += output[j] * c;
  }
  const det = ss * cc - sc * sc;
  const a = (ys * cc - yc * sc) / det;
  const b = (yc * ss - ys * sc) / det;
  let error = 0;
  for (let j = EDGE; j < end; j++) {
    const d = output[j] - a * Math.sin(omega * j) - b * Math.cos(omega * j);
    error += d * d;
  }
  const residualRms = Math.sqrt(error / (end - EDGE));
  return {
    frequency,
    gainDb: 20 * Math.log10(Math.hypot(a, b) / AMPLITUDE),
    residualDb: 20 * Math.log10(residualRms / (AMPLITUDE / Math.SQRT2)),
  };
}

function sweep() {
  const points = [];
  for (let f = STEP; f <= HIGHEST; f += STEP) points.push(measure(f));
  return points;
}

// The first frequency at which the gain falls to `db`, interpolated between two measured points.
function crossing(points, db) {
  for (let i = 1; i < points.length; i++) {
    const [p, q] = [points[i - 1], points[i]];
    if (p.gainDb >= db && q.gainDb < db) {
      return p.frequency + ((q.frequency - p.frequency) * (p.gainDb - db)) / (p.gainDb - q.gainDb);
    }
  }
  return null;
}

const WIDTH = 820;
const PLOT = { left: 70, right: 790 };
const PANELS = [
  { key: 'gainDb', title: 'Gain (dB)', top: 60, height: 220, min: -8, max: 1, step: 1, colour: '#1f5fa8' },
  { key: 'residualDb', title: 'Residual: images, aliases and rounding, relative to the tone (dB)', top: 340, height: 220, min: -150, max: 0, step: 25, colour: '#b3412b' },
];
const HEIGHT = 620;
const MAX_KHZ = INPUT_RATE / 2000;

const x = (frequency) => PLOT.left + ((PLOT.right - PLOT.left) * frequency) / 1000 / MAX_KHZ;
const fixed = (value) => value.toFixed(1);

function panel(points, { key, title, top, height, min, max, step, colour }) {
  const y = (db) => top + (height * (max - Math.min(max, Math.max(min, db)))) / (max - min);
  const lines = [`<text x="${PLOT.left}" y="${top - 10}" class="title">${title}</text>`];
  for (let db = min; db <= max; db += step) {
    lines.push(`<line x1="${PLOT.left}" y1="${fixed(y(db))}" x2="${PLOT.right}" y2="${fixed(y(db))}" class="grid"/>`);
    lines.push(`<text x="${PLOT.left - 8}" y="${fixed(y(db) + 4)}" class="label" text-anchor="end">${db}</text>`);
  }
  for (let khz = 0; khz <= MAX_KHZ; khz += 2) {
    lines.push(`<line x1="${fixed(x(khz * 1000))}" y1="${top}" x2="${fixed(x(khz * 1000))}" y2="${top + height}" class="grid"/>`);
    lines.push(`<text x="${fixed(x(khz * 1000))}" y="${top + height + 16}" class="label" text-anchor="middle">${khz}</text>`);
  }
  lines.push(`<rect x="${PLOT.left}" y="${top}" width="${PLOT.right - PLOT.left}" height="${height}" class="frame"/>`);
  const curve = points.map((p) => `${fixed(x(p.frequency))},${fixed(y(p[key]))}`).join(' ');
  lines.push(`<polyline points="${curve}" fill="none" stroke="${colour}" stroke-width="1.8"/>`);
  return lines;
}

function render(points) {
  const minus3 = crossing(points, -3);
  const minus01 = crossing(points, -0.1);
  const note = [minus01, minus3].every((f) => f !== null)
    ? `gain -0.1 dB at ${(minus01 / 1000).toFixed(2)} kHz, -3 dB at ${(minus3 / 1000).toFixed(2)} kHz`
    : '';
  const body = [
    '<rect width="100%" height="100%" fill="#ffffff"/>',
    `<text x="${WIDTH / 2}" y="26" class="heading" text-anchor="middle">Frequency response, ${INPUT_RATE} Hz to ${OUTPUT_RATE} Hz, degree-7 Lagrange interpolation</text>`,
    ...panel(points, PANELS[0]),
    `<text x="${PLOT.right - 8}" y="${PANELS[0].top + PANELS[0].height - 10}" class="label" text-anchor="end">${note}</text>`,
    ...panel(points, PANELS[1]),
    `<text x="${(PLOT.left + PLOT.right) / 2}" y="${HEIGHT - 14}" class="label" text-anchor="middle">Input frequency (kHz), one sine every ${STEP} Hz</text>`,
  ];
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}" font-family="sans-serif">`,
    '<style>.grid{stroke:#dddddd;stroke-width:1}.frame{fill:none;stroke:#444444;stroke-width:1}.label{font-size:12px;fill:#333333}.title{font-size:13px;fill:#111111}.heading{font-size:15px;font-weight:bold;fill:#111111}</style>',
    ...body,
    '</svg>',
    '',
  ].join('\n');
}

function main() {
  const target = process.argv[2] ?? path.join(__dirname, '..', 'docs', 'frequency-response.svg');
  const points = sweep();
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, render(points));
  const at = (f) => points.find((p) => p.frequency === f);
  for (const f of [1000, 10000, 15000, 20000]) {
    console.log(`${f} Hz: gain ${at(f).gainDb.toFixed(3)} dB, residual ${at(f).residualDb.toFixed(1)} dB`);
  }
  console.log(`-0.1 dB at ${crossing(points, -0.1)?.toFixed(0)} Hz, -3 dB at ${crossing(points, -3)?.toFixed(0)} Hz; wrote ${target}`);
}

if (require.main === module) main();

module.exports = { measure };
