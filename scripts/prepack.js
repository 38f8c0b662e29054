'use strict';

// npm pack and npm publish run this first. A tarball without the prebuilt binaries makes every
// user build from source, so packing stops unless prebuilds/ holds each binary lib/loader.js looks
// for on Linux (npm run prebuild makes them all on an x86-64 machine), each a shared object for
// its machine and its C library. OSTREL_PACK_WITHOUT_PREBUILDS=1 packs whatever is there.

const fs = require('node:fs');
const path = require('node:path');
const { candidates } = require('../lib/loader.js');

const ELF_MACHINE = { x64: 62, arm64: 183 };
const MUSL_ARCH = { x64: 'x86_64', arm64: 'aarch64' };

const expected = ['glibc', 'musl'].flatMap((libc) => ['x64', 'arm64'].map((arch) => ({ platform: 'linux', arch, libc })));

// What is wrong with the prebuild for a target, or null. The C library is told by the name of the
// one it needs, which a musl build has as libc.musl-<arch>.so.1 and a glibc build as libc.so.6.
function problemOf(root, target) {
  const file = candidates(root, target)[0].file;
  const name = path.relative(root, file);
  if (!fs.existsSync(file)) return `${name}: missing`;
  const bytes = fs.readFileSync(file);
  if (bytes.length < 20 || bytes.toString('latin1', 0, 4) !== '\x7fELF' || bytes.readUInt16LE(16) !== 3) {
    return `${name}: not an ELF shared object`;
  }
  const machine = bytes.readUInt16LE(18);
  if (machine !== ELF_MACHINE[target.arch]) return `${name}: built for ELF machine ${machine}, not ${target.arch}`;
  const libc = target.libc === 'musl' ? `libc.musl-${MUSL_ARCH[target.arch]}.so.1` : 'libc.so.6';
  if (!bytes.includes(`\0${libc}\0`)) return `${name}: does not link ${libc}, the ${target.libc} C library`;
  return null;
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
    'Make them with `npm run prebuild` (on x86-64 Linux: both machines, glibc and musl), or set ' +
    'OSTREL_PACK_WITHOUT_PREBUILDS=1 to pack without them.');
  return 1;
}

if (require.main === module) process.exitCode = main();

module.exports = { expected, main, prebuildProblems };
