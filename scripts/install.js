'use strict';

// The package's install step: keep a prebuilt binary that loads on this machine, and only when
// there is none build from source with cmake-js, which is one of the package's own dependencies
// (devDependencies are not installed for the package's users).

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { candidates, firstLine } = require('../lib/loader.js');

const root = path.join(__dirname, '..');

function loadablePrebuild() {
  const prebuild = candidates(root).find((candidate) => candidate.kind === 'prebuild');
  if (!fs.existsSync(prebuild.file)) return { file: prebuild.file, problem: 'not present' };
  try {
    require(prebuild.file);
    return { file: prebuild.file };
  } catch (error) {
    return { file: prebuild.file, problem: firstLine(error, prebuild.file) };
  }
}

const prebuild = loadablePrebuild();
if (!prebuild.problem) {
  console.log(`ostrel-resampler-native-velisto: using the prebuilt binary ${path.relative(root, prebuild.file)}`);
  process.exit(0);
}
if (fs.existsSync(path.join(root, 'prebuilds'))) {
  console.log(`ostrel-resampler-native-velisto: no usable prebuilt binary (${path.relative(root, prebuild.file)}: ` +
    `${prebuild.problem}), building from source`);
}

const cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [root] });
const build = spawnSync(process.execPath, [cmakeJs, 'compile'], { cwd: root, stdio: 'inherit' });
if (build.status !== 0) {
  console.error(
    'ostrel-resampler-native-velisto: the build from source failed. It needs CMake 3.20 or later, a C++20 ' +
    'compiler (g++ 10+ or clang 14+) and make or ninja; on Debian or Ubuntu: apt-get install cmake g++ make, ' +
    'on Alpine: apk add cmake g++ make. Then run: npm rebuild ostrel-resampler-native-velisto');
  process.exit(build.status ?? 1);
}
