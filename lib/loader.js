'use strict';

// Finds and loads the native binary. A prebuilt binary for this platform comes first, then the
// one built from source in build/Release (by node-gyp on install, by CMake in development).
// Prebuilds live in prebuilds/<platform>-<arch>/; on Linux their file name also names the C
// library, because a binary linked against glibc does not load under musl (and one that happened
// to load would not be safe there).

const fs = require('node:fs');
const path = require('node:path');

const packageName = 'ostrel-resampler-native-velisto';
// The package's root, where prebuilds/ and build/ lie.
const packageRoot = path.join(__dirname, '..');
const binaryName = 'ostrel_resampler_native_velisto';

// 'glibc' or 'musl' on Linux, null elsewhere. musl's C library is its dynamic loader, so a musl
// process maps ld-musl-<arch>.so.1; /proc may be hidden, and then Node's report tells.
function linuxLibc(platform = process.platform) {
  if (platform !== 'linux') return null;
  try {
    return /\/ld-musl-[^/\s]*\.so/.test(fs.readFileSync('/proc/self/maps', 'latin1')) ? 'musl' : 'glibc';
  } catch {
    return process.report?.getReport?.().header?.glibcVersionRuntime ? 'glibc' : 'musl';
  }
}

function prebuildPath(root, { platform, arch, libc }) {
  const file = libc ? `${binaryName}.${libc}.node` : `${binaryName}.node`;
  return path.join(root, 'prebuilds', `${platform}-${arch}`, file);
}

// The binaries to try, in order, for the running process (or the target given).
function candidates(root = packageRoot, target = {}) {
  const platform = target.platform ?? process.platform;
  const arch = target.arch ?? process.arch;
  const libc = 'libc' in target ? target.libc : linuxLibc(platform);
  return [
    { kind: 'prebuild', file: prebuildPath(root, { platform, arch, libc }) },
    { kind: 'source build', file: path.join(root, 'build', 'Release', `${binaryName}.node`) },
  ];
}

// The first line of a load error, without the file name that dlopen's message starts with.
function firstLine(error, file) {
  const line = String(error.message).split('\n')[0];
  return line.startsWith(`${file}: `) ? line.slice(file.length + 2) : line;
}

function describeTarget(platform, arch, libc) {
  return libc ? `${platform}-${arch} (${libc})` : `${platform}-${arch}`;
}

// Loads the first candidate that exists and loads. Gives { exports, file } or { error }, where
// the error says what was tried and how to build the binary from source.
function loadBinary(root = packageRoot) {
  const tried = [];
  let cause;
  for (const { kind, file } of candidates(root)) {
    if (!fs.existsSync(file)) {
      tried.push(`  ${kind} ${file}: not present`);
      continue;
    }
    try {
      return { exports: require(file), file };
    } catch (error) {
      cause = error;
      tried.push(`  ${kind} ${file}: ${firstLine(error, file)}`);
    }
  }
  const target = describeTarget(process.platform, process.arch, linuxLibc());
  const error = new Error(
    `${packageName}: no native binary for ${target} could be loaded.\n` +
    `Tried:\n${tried.join('\n')}\n` +
    'Build it from source with npm\'s node-gyp (needs a C++20 compiler such as g++ 10+ or ' +
    'clang 14+, make and Python 3) with\n' +
    `  npm rebuild ${packageName}\n` +
    `in your project, or with \`node scripts/install.js\` in ${root}.`,
    cause ? { cause } : undefined);
  error.code = 'ERR_OSTREL_NO_BINARY';
  return { error };
}

module.exports = { candidates, firstLine, linuxLibc, loadBinary, packageRoot };
