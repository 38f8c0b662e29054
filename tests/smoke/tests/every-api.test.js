'use strict';

// The smoke run that scripts/ci-runtimes.sh compares across runtimes: it must call every export
// of the three entries and give the same digest on every run, or a difference between runtimes
// would go unseen or be one between runs.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const script = path.join(__dirname, '..', 'every-api.mjs');
const smoke = (...args) => {
  const run = spawnSync(process.execPath, [script, ...args], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
};

test('one call an export of each entry, each giving bytes of its own digest', () => {
  const name = 'ostrel-resampler-native-velisto';
  const expected = Object.entries({ main: name, promises: `${name}/promises`, wav: `${name}/wav` })
    .flatMap(([entry, specifier]) => Object.keys(require(specifier)).map((key) => `${entry}.${key}`)).sort();
  const lines = smoke('--each').trim().split('\n').map((line) => line.match(/^([0-9a-f]{64}) (\S+) ([1-9]\d*)$/));
  assert.ok(lines.every(Boolean), 'digest, name, byte count');
  assert.deepEqual(lines.map((line) => line[2]).sort(), expected);
});

test('one digest, the same on every run', () => {
  const first = smoke();
  assert.match(first, /^[0-9a-f]{64}\n$/);
  assert.equal(smoke(), first);
});
