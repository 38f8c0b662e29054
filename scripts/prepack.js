'use strict';

// npm pack and npm publish run this first. A tarball without the prebuilt binaries makes every
// user build from source, so packing stops unless prebuilds/ holds each binary that
// scripts/prebuilds.json lists (npm run prebuild makes them on an x86-64 Linux machine), each a
// shared object for its system, its machine and, on Linux, its C library.
// OSTREL_PACK_WITHOUT_PREBUILDS=1 packs whatever is there.

const fs = require('node:fs');
const path = require('node:path');
const { candidates } = require('../lib/loader.js');
const { prebuilds: expected } = require('./prebuilds.json');

const ELF_MACHINE = { x64: 62, arm64: 183 };
const MACHO_CPU = { x64: 0x01000007, arm64: 0x0100000c };
const PE_MACHINE = { x64: 0x8664, arm64: 0xaa64 };
const MUSL_ARCH = { x64: 'x86_64', arm64: 'aarch64' };

// Linux: an ELF shared object whose C library is told by the name of the one it needs, which a
// musl build has as libc.musl-<arch>.so.1 and a glibc build as libc.so.6.
function elfProblem(bytes, { arch, libc }) {
  if (bytes.length < 20 || bytes.toString('latin1', 0, 4) !== '\x7fELF' || bytes.readUInt16LE(16) !== 3) {
    return 'not an ELF shared object';
  }
  const machine = bytes.readUInt16LE(18);
  if (machine !== ELF_MACHINE[arch]) return `built for ELF machine ${machine}, not ${arch}`;
  const needed = libc === 'musl' ? `libc.musl-${MUSL_ARCH[arch]}.so.1` : 'libc.so.6';
  if (!bytes.includes(`\0${needed}\0`)) return `does not link ${needed}, the ${libc} C library`;
  return null;
}

// macOS: a little-endian 64-bit Mach-O dynamic library (MH_DYLIB or MH_BUNDLE) for the machine.
function machOProblem(bytes, { arch }) {
  if (bytes.length < 32 || bytes.readUInt32LE(0) !== 0xfeedfacf || ![6, 8].includes(bytes.readUInt32LE(12))) {
    return 'not a 64-bit Mach-O library';
  }
  const cpu = bytes.readUInt32LE(4);
  if (cpu !== MACHO_CPU[arch]) return `built for Mach-O CPU type 0x${cpu.toString(16)}, not ${arch}`;
  return null;
}

// Windows: a PE DLL for the machine.
function peProblem(bytes, { arch }) {
  const pe = bytes.length >= 64 && bytes.toString('latin1', 0, 2) === 'MZ' ? bytes.readUInt32LE(0x3c) : -1;
  if (pe < 0 || pe + 24 > bytes.length || bytes.toString('latin1', pe, pe + 4) !== 'PE\0\0' ||
    (bytes.readUInt16LE(pe + 22) & 0x2000) === 0) {
    return 'not a PE DLL';
  }
  const machine = bytes.readUInt16LE(pe + 4);
  if (machine !== PE_MACHINE[arch]) return `built for PE machine 0x${machine.toString(16)}, not ${arch}`;
  return null;
}

const formatProblem = { linux: elfProblem, darwin: machOProblem, win32: peProblem };

// What is wrong with the prebuild for a target, or null.
function problemOf(root, target) {
  const file = candidates(root, { libc: null, ...target })[0].file;
  const name = path.relative(root, file);
  if (!fs.existsSync(file)) return `${name}: missing`;
  const problem = formatProblem[target.platform](fs.readFileSync(file), target);
  return problem && `${name}: ${problem}`;
}

function prebuildProblems(root) {
  return expected.map((target) => problemOf(root, target)).filter(Boolean);
}

function main(root = path.join(__dirname, '..'), env = process.env) {
  const problems = prebuildProblems(root);
  if (problems.length === 0) return 0;
  const list = problems.map((problem) => `  ${problem}`).join('\n');
  if (env.OSTREL_PACK_WITHOUT_PREBUILDS === '1') {
    console.error(`prepack: packing without these prebuilds (OSTREL_PACK_WITHOUT_PREBUILDS=1):\n${list}`);
    return 0;
  }
  console.error(`prepack: refusing to pack, the prebuilt binaries are not all there:\n${list}\n` +
    'Make them with `npm run prebuild` (on x86-64 Linux: Linux glibc and musl, macOS and Windows, both machines ' +
    'each), or set OSTREL_PACK_WITHOUT_PREBUILDS=1 to pack without them.');
  return 1;
}

if (require.main === module) process.exitCode = main();

module.exports = { expected, main, prebuildProblems };
