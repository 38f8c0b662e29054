'use strict';

// Every JavaScript example of the README runs as written: each ```js block is written to a file
// inside the package (so that it finds the package by its name, as a user's code would) and run
// with node; an example that prints what its comment says it prints checks that too.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const blocks = [...readme.matchAll(/^```js\n([\s\S]*?)^```$/gm)].map((match) => match[1]);

test('the README has JavaScript examples', () => {
  assert.ok(blocks.length >= 8, `${blocks.length} examples`);
});

const folder = path.join(root, 'build', 'readme-examples');
blocks.forEach((code, index) => {
  const firstLine = code.split('\n').find((line) => line.trim() !== '' && !line.startsWith('//'));
  test(`example ${index + 1}: ${firstLine}`, () => {
    fs.mkdirSync(folder, { recursive: true });
    const isModule = /^import /m.test(code);
    const file = path.join(folder, `example-${index + 1}.${isModule ? 'mjs' : 'js'}`);
    fs.writeFileSync(file, code);
    const run = spawnSync(process.execPath, [file], { cwd: folder, encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
    // "console.log(x, 'y'); // 48000 y" names what the line prints.
    const promised = [...code.matchAll(/console\.log\(.*\);\s*\/\/ (.+)$/gm)].map((match) => match[1].split(':')[0].trim());
    const printed = run.stdout.trim().split('\n');
    for (const line of promised) assert.ok(printed.includes(line), `prints "${line}"; printed:\n${run.stdout}`);
  });
});

test('examples/tone.js, as the README runs it and into a folder that does not exist yet', () => {
  const os = require('node:os');
  const parent = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-tone-test-'));
  try {
    const folder = path.join(parent, 'new', 'folder');
    for (const args of [[], [folder]]) {
      const run = spawnSync(process.execPath, [path.join(root, 'examples', 'tone.js'), ...args], { encoding: 'utf8', timeout: 30000 });
      assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
      const written = run.stdout.match(/reSampleAudioFile: +(\S+) \(176400 bytes\) -> \S+ \(\d+ bytes\)/);
      assert.ok(written, run.stdout);
      // Without a folder the example makes a fresh one in the temporary folder: remove it.
      if (args.length === 0) fs.rmSync(path.dirname(written[1]), { recursive: true, force: true });
    }
    assert.ok(fs.existsSync(path.join(folder, 'tone-48000-stereo-s16le.raw')));
  } finally {
    fs.rmSync(parent, { recursive: true, force: true });
  }
});
