'use strict';

// The declarations of the three entries, checked by the TypeScript compiler against usage files that
// import the package by its name (through the exports map), including lines that must not compile;
// and the same files from a dependent's project under every moduleResolution, classic node10 (which
// reads no exports map and finds the subpaths through typesVersions) included.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const tsc = require.resolve('typescript/bin/tsc');
const usageFiles = ['usage.mts', 'usage.cts', 'wav-usage.mts', 'wav-usage.cts'];

test('index.d.ts and index.d.mts type-check against the usage files', () => {
  const project = path.join(__dirname, 'types', 'tsconfig.json');
  const run = spawnSync(process.execPath, [tsc, '-p', project], { encoding: 'utf8' });
  assert.equal(run.status, 0, `tsc failed:\n${run.stdout}${run.stderr}`);
});

describe('a dependent project type-checks under each moduleResolution', {
  concurrency: true,
  skip: process.platform === 'win32' && 'the project reaches the package through a directory symlink, which Windows makes only with extra rights',
}, () => {
  let tmp;
  before(() => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-types-'));
    fs.mkdirSync(path.join(tmp, 'node_modules'));
    fs.symlinkSync(root, path.join(tmp, 'node_modules', 'ostrel-resampler-native-velisto'), 'dir');
    for (const file of usageFiles) fs.copyFileSync(path.join(__dirname, 'types', file), path.join(tmp, file));
  });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  const table = [
    // "module": "commonjs" implies node10, which TypeScript 6 keeps behind ignoreDeprecations.
    { moduleResolution: 'node10', module: 'commonjs' },
    { moduleResolution: 'node16', module: 'node16' },
    { moduleResolution: 'nodenext', module: 'nodenext' },
    // preserve keeps `import x = require()` of the .cts files, which esnext refuses.
    { moduleResolution: 'bundler', module: 'preserve' },
  ];
  for (const options of table) {
    test(`${options.moduleResolution} with module ${options.module}`, async () => {
      const project = path.join(tmp, `tsconfig.${options.moduleResolution}.json`);
      fs.writeFileSync(project, JSON.stringify({
        compilerOptions: {
          ...options, target: 'es2022', strict: true, noEmit: true, skipLibCheck: false, ignoreDeprecations: '6.0',
          types: ['node'], typeRoots: [path.join(root, 'node_modules', '@types')],
        },
        files: usageFiles,
      }));
      const { status, output } = await new Promise((resolve) => {
        execFile(process.execPath, [tsc, '-p', project], (error, stdout, stderr) =>
          resolve({ status: error ? error.code : 0, output: `${stdout}${stderr}` }));
      });
      assert.equal(status, 0, `tsc failed:\n${output}`);
    });
  }
});
