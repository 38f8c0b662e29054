'use strict';

// The loader on broken package roots: a binary cut short (an interrupted unpack) is skipped with
// its reason before the dynamic loader maps it, which would end the process with SIGBUS. Each
// load runs in a child, so that a fault there fails the test instead of ending the run.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { binaryExtent, candidates } = require('../loader.js');

const LOADER = path.join(__dirname, '..', 'loader.js');
const BUILT = path.join(__dirname, '..', '..', 'build', 'Release', 'ostrel_resampler_native_velisto.node');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-loader-test-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
let roots = 0;

// A package root holding the first `bytes` bytes of the built binary (all of it for Infinity)
// where candidate `kind` lies.
function rootWith(kind, bytes) {
  const root = path.join(scratch, `root-${roots++}`);
  const file = candidates(root).find((candidate) => candidate.kind === kind).file;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const whole = fs.readFileSync(BUILT);
  fs.writeFileSync(file, whole.subarray(0, Math.min(bytes, whole.length)));
  return { root, file };
}

// loadBinary(root) in a child: what it gave, or the signal that ended the child.
function loadIn(root) {
  const script = `const r = require(${JSON.stringify(LOADER)}).loadBinary(${JSON.stringify(root)});
    console.log(JSON.stringify(r.error ? { code: r.error.code, message: r.error.message } : { loaded: typeof r.exports.NativeResampler }));`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  return run.signal ? { signal: run.signal } : JSON.parse(run.stdout);
}

describe('loadBinary and incomplete binaries', () => {
  const size = fs.statSync(BUILT).size;
  for (const kind of ['prebuild', 'source build']) {
    for (const bytes of [2048, 100 * 1024]) {
      test(`a ${kind} cut to ${bytes} bytes is skipped with its sizes, not mapped`, () => {
        const { root, file } = rootWith(kind, bytes);
        const result = loadIn(root);
        assert.equal(result.code, 'ERR_OSTREL_NO_BINARY', JSON.stringify(result));
        const remedy = kind === 'prebuild' ? 'reinstall the package' : 'build it again';
        const line = result.message.split('\n').find((text) => text.startsWith(`  ${kind} ${file}: `));
        const [, needed] = line.match(/: incomplete file \(\d+ bytes, its headers need (\d+)\): (.*)$/) ?? [];
        assert.equal(line, `  ${kind} ${file}: incomplete file (${bytes} bytes, its headers need ${needed}): ${remedy}`);
        assert.ok(Number(needed) > bytes && Number(needed) <= size, needed);
      });
    }
  }

  test('a complete binary loads, and a cut prebuild gives way to a complete source build', { skip: process.platform === 'win32' && 'renames a folder holding a loaded binary, which Windows refuses' }, () => {
    assert.deepEqual(loadIn(rootWith('source build', Infinity).root), { loaded: 'function' });
    const { root } = rootWith('prebuild', 4096);
    const whole = rootWith('source build', Infinity);
    fs.mkdirSync(path.join(root, 'build'), { recursive: true });
    fs.renameSync(path.join(whole.root, 'build'), path.join(root, 'build'));
    assert.deepEqual(loadIn(root), { loaded: 'function' });
  });
});

describe('binaryExtent', () => {
  test('the built ELF binary holds exactly what its headers need: its section table ends the file', { skip: process.platform === 'win32' && 'reads the ELF binary of a POSIX build' }, () => {
    const size = fs.statSync(BUILT).size;
    assert.deepEqual(binaryExtent(BUILT), { size, needed: size });
  });

  // Headers of the other formats, each claiming data past its few bytes.
  const u32le = (...values) => Buffer.from(new Uint32Array(values).buffer);
  const machO64 = () => {
    // mach_header_64, then one LC_SEGMENT_64 (72 bytes) whose file range ends at 0x3000 + 0x500.
    const segment = Buffer.alloc(72);
    segment.writeUInt32LE(0x19, 0);
    segment.writeUInt32LE(72, 4);
    segment.writeBigUInt64LE(0x3000n, 40);
    segment.writeBigUInt64LE(0x500n, 48);
    return Buffer.concat([u32le(0xfeedfacf, 0x0100000c, 0, 6, 1, 72, 0, 0), segment]);
  };
  const fat = () => {
    const bytes = Buffer.alloc(48);
    bytes.writeUInt32BE(0xcafebabe, 0);
    bytes.writeUInt32BE(2, 4);
    for (const [i, offset, length] of [[0, 0x1000, 0x800], [1, 0x4000, 0x2345]]) {
      bytes.writeUInt32BE(offset, 8 + 20 * i + 8);
      bytes.writeUInt32BE(length, 8 + 20 * i + 12);
    }
    return bytes;
  };
  const pe = () => {
    // DOS header pointing at 0x40; PE signature, COFF header with 2 sections and no optional header.
    const bytes = Buffer.alloc(0x40 + 24 + 80);
    bytes.write('MZ', 0, 'latin1');
    bytes.writeUInt32LE(0x40, 0x3c);
    bytes.write('PE\0\0', 0x40, 'latin1');
    bytes.writeUInt16LE(2, 0x40 + 6);
    for (const [i, length, offset] of [[0, 0x200, 0x400], [1, 0x1000, 0x600]]) {
      bytes.writeUInt32LE(length, 0x58 + 40 * i + 16);
      bytes.writeUInt32LE(offset, 0x58 + 40 * i + 20);
    }
    return bytes;
  };
  const cases = [
    ['a 64-bit Mach-O file', machO64(), 0x3500],
    ['a Mach-O file cut inside its load commands', machO64().subarray(0, 60), 32 + 72],
    ['a universal Mach-O file', fat(), 0x6345],
    ['a PE file', pe(), 0x1600],
    ['an ELF file cut inside its header', Buffer.from('\x7fELF\x02\x01\x01', 'latin1'), 64],
  ];
  for (const [name, bytes, needed] of cases) {
    test(`${name}: needs ${needed} bytes`, () => {
      const file = path.join(scratch, `extent-${roots++}`);
      fs.writeFileSync(file, bytes);
      assert.deepEqual(binaryExtent(file), { size: bytes.length, needed });
    });
  }

  test('a file of no binary format known, or too short to tell, is left to the loader to judge', () => {
    for (const bytes of ['#!/bin/sh\n', 'ab']) {
      const file = path.join(scratch, `extent-${roots++}`);
      fs.writeFileSync(file, bytes);
      assert.equal(binaryExtent(file), null);
    }
  });
});
