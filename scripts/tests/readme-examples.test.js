'use strict';

// Every JavaScript example of the README runs as written: each ```js block is written to a file
// inside the package (so that it finds the package by its name, as a user's code would) and run
// with node; an example that prints what its comment says it prints checks that too.

const { test, after } = require('node:test');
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

// A folder of this process's own: suites that run at once in one tree (scripts/ci-runtimes.sh)
// would otherwise run each other's half-written examples.
const folder = path.join(root, 'build', 'readme-examples', String(process.pid));
after(() => fs.rmSync(folder, { recursive: true, force: true }));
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

// The command lines of the README's command-line section run as written, in a fresh folder
// where its tone.wav is made by the sox command it gives; `npx ostrel-resample` runs this tree's
// bin/ostrel-resample.js. A pipeline fails when any of its commands does (pipefail), and runs
// three times, since a reader that tells a stream's type by its first read depends on timing.
const hasSox = spawnSync('sox', ['--version']).status === 0;
test('the command-line examples, sox pipes included', { skip: hasSox ? false : 'sox is not installed' }, () => {
  const section = readme.slice(readme.indexOf('## Command line'), readme.indexOf('\n## ', readme.indexOf('## Command line') + 1));
  const maker = section.match(/`(sox -n [^`]* tone\.wav [^`]*)`/)?.[1];
  assert.ok(maker, 'the README says how to make tone.wav');
  const lines = [...section.matchAll(/^```sh\n([\s\S]*?)^```$/gm)].flatMap((match) => match[1].split('\n'))
    .filter((line) => line.includes('ostrel-resample') && !line.includes('<'));
  assert.ok(lines.some((line) => line.includes('|')), lines.join('\n'));
  const os = require('node:os');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-readme-cli-'));
  try {
    const env = { ...process.env, NODE: process.execPath, CLI: path.join(root, 'bin', 'ostrel-resample.js') };
    const sh = (line) => spawnSync('bash', ['-c', `set -o pipefail; ${line.replaceAll('npx ostrel-resample', '"$NODE" "$CLI"')}`],
      { cwd: folder, env, encoding: 'utf8', timeout: 60000 });
    assert.equal(sh(maker).status, 0);
    for (const line of lines) {
      for (let run = 0; run < (line.includes('|') ? 3 : 1); run++) {
        const { status, stderr } = sh(line);
        assert.equal(status, 0, `${line}\n${stderr}`);
        assert.doesNotMatch(stderr, /FAIL|ostrel-resample:/, line);
        if (/sox - -n stat/.test(line)) assert.match(stderr, /^Samples read: +576000$/m, line);
      }
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
