'use strict';

// The 'high' converter's headline figures, flat to 0.0001 dB and aliases and images at -130 dB or
// below, are what docs/quality/figures.json measured, and every place that states them (the
// command line's --help, the declarations, the README, the API reference) states those and no
// others, so that a new measurement that moves them shows up here.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const RIPPLE_DB = 0.0001;
const ALIAS_DB = -130;

test('the measured figures of every pair and layout are within the headline figures', () => {
  const rows = JSON.parse(fs.readFileSync(path.join(root, 'docs', 'quality', 'figures.json'), 'utf8'))
    .filter((row) => row.backend === 'high');
  assert.ok(rows.length >= 12, `${rows.length} rows`);
  const worst = (key) => Math.max(...rows.map((row) => row[key]).filter((value) => value !== null && value !== undefined));
  assert.ok(worst('rippleDb') <= RIPPLE_DB, `ripple ${worst('rippleDb')}`);
  for (const key of ['stopbandDb', 'outOfBandWorstDb', 'stopbandNoiseDb']) {
    assert.ok(worst(key) <= ALIAS_DB, `${key} ${worst(key)}`);
  }
});

const help = spawnSync(process.execPath, [path.join(root, 'bin', 'ostrel-resample.js'), '--help'], { encoding: 'utf8' });
const statements = [
  ['ostrel-resample --help', help.stdout.replace(/\s+/g, ' ')],
  ['lib/index.d.ts', fs.readFileSync(path.join(root, 'lib', 'index.d.ts'), 'utf8').replace(/\s+\*?\s*/g, ' ')],
  ['README.md', fs.readFileSync(path.join(root, 'README.md'), 'utf8').replace(/\s+/g, ' ')],
  ['docs/api.md', fs.readFileSync(path.join(root, 'docs', 'api.md'), 'utf8').replace(/\s+/g, ' ')],
];

for (const [where, text] of statements) {
  test(`${where} states the measured figures`, () => {
    assert.match(text, /flat to 0\.0001 dB/, where);
    assert.match(text, /at -130 dB or below/, where);
    assert.doesNotMatch(text, /0\.005 dB|0\.01 dB|-120 dB/, where);
  });
}
