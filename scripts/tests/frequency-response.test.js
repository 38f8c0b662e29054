'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { measure } = require('../frequency-response.js');

test('the measurement finds a flat low band and the interpolator\'s roll-off near Nyquist', () => {
  // [frequency, lowest and highest gain in dB, highest residual in dB]
  const cases = [
    [1000, -0.001, 0.001, -120],
    [10000, -0.1, -0.01, -40],
    [20000, -5, -3.5, -5],
  ];
  for (const [frequency, low, high, residual] of cases) {
    const { gainDb, residualDb } = measure(frequency);
    assert.ok(gainDb >= low && gainDb <= high, `${frequency} Hz: gain ${gainDb} dB`);
    assert.ok(residualDb < residual, `${frequency} Hz: residual ${residualDb} dB`);
  }
});

test('the script writes an SVG with both curves', () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-plot-'));
  const target = path.join(folder, 'plot.svg');
  try {
    const run = spawnSync(process.execPath, [path.join(__dirname, '..', 'frequency-response.js'), target], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stdout, /-3 dB at 18\d\d\d Hz; wrote /);
    const svg = fs.readFileSync(target, 'utf8');
    assert.match(svg, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"[^>]*>\n[\s\S]*<\/svg>\n$/);
    const curves = [...svg.matchAll(/<polyline points="([^"]*)"/g)].map((m) => m[1].split(' '));
    assert.deepEqual(curves.map((c) => c.length), [440, 440]);
    for (const point of curves.flat()) assert.match(point, /^\d+\.\d,\d+\.\d$/);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
