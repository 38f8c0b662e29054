'use strict';

// The pack guard: npm pack refuses while prebuilds/ lacks a binary that scripts/prebuilds.json
// lists, or holds one of the wrong format, machine or C library, unless
// OSTREL_PACK_WITHOUT_PREBUILDS=1.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const binary = 'ostrel_resampler_native_velisto';

// The start of an ELF shared object for a machine, with the C library's name among its strings.
function fakeObject(machine, libc) {
  const header = Buffer.alloc(64);
  header.write('\x7fELF', 0, 'latin1');
  header.writeUInt16LE(3, 16);
  header.writeUInt16LE(machine, 18);
  return Buffer.concat([header, Buffer.from(`\0${libc}\0napi_register_module_v1\0`, 'latin1')]);
}

// A Mach-O header: 64-bit little-endian, the CPU type, MH_DYLIB (6) or MH_BUNDLE (8).
function fakeMachO(cpu, fileType = 6) {
  const header = Buffer.alloc(32);
  header.writeUInt32LE(0xfeedfacf, 0);
  header.writeUInt32LE(cpu, 4);
  header.writeUInt32LE(fileType, 12);
  return header;
}

// A PE header: the DOS stub's pointer, the signature, the machine and the characteristics.
function fakePe(machine, characteristics = 0x2022) {
  const bytes = Buffer.alloc(0x40 + 24);
  bytes.write('MZ', 0, 'latin1');
  bytes.writeUInt32LE(0x40, 0x3c);
  bytes.write('PE\0\0', 0x40, 'latin1');
  bytes.writeUInt16LE(machine, 0x44);
  bytes.writeUInt16LE(characteristics, 0x40 + 22);
  return bytes;
}

const good = {
  [`linux-x64/${binary}.glibc.node`]: fakeObject(62, 'libc.so.6'),
  [`linux-arm64/${binary}.glibc.node`]: fakeObject(183, 'libc.so.6'),
  [`linux-x64/${binary}.musl.node`]: fakeObject(62, 'libc.musl-x86_64.so.1'),
  [`linux-arm64/${binary}.musl.node`]: fakeObject(183, 'libc.musl-aarch64.so.1'),
  [`darwin-x64/${binary}.node`]: fakeMachO(0x01000007),
  [`darwin-arm64/${binary}.node`]: fakeMachO(0x0100000c),
  [`win32-x64/${binary}.node`]: fakePe(0x8664),
  [`win32-arm64/${binary}.node`]: fakePe(0xaa64),
};

describe('prepack', () => {
  let tmp;
  before(() => { tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-prepack-')); });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  let count = 0;
  function packageWith(prebuilds, list) {
    const dir = path.join(tmp, `package-${count++}`);
    for (const file of ['scripts/prepack.js', 'scripts/prebuilds.json', 'lib/loader.js']) {
      fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
      fs.copyFileSync(path.join(root, file), path.join(dir, file));
    }
    if (list) fs.writeFileSync(path.join(dir, 'scripts', 'prebuilds.json'), JSON.stringify({ prebuilds: list }));
    for (const [file, bytes] of Object.entries(prebuilds)) {
      fs.mkdirSync(path.dirname(path.join(dir, 'prebuilds', file)), { recursive: true });
      fs.writeFileSync(path.join(dir, 'prebuilds', file), bytes);
    }
    return dir;
  }

  const x64Glibc = `linux-x64/${binary}.glibc.node`;
  const arm64Mac = `darwin-arm64/${binary}.node`;
  const windows = [{ platform: 'win32', arch: 'x64', ranInCi: false }, { platform: 'win32', arch: 'arm64', ranInCi: false }];
  const cases = [
    { name: 'all eight prebuilds', prebuilds: good, status: 0, problems: [] },
    {
      name: 'the macOS ones missing',
      prebuilds: Object.fromEntries(Object.entries(good).filter(([file]) => !file.startsWith('darwin'))),
      status: 1,
      problems: [`prebuilds/darwin-x64/${binary}.node: missing`, `prebuilds/${arm64Mac}: missing`],
    },
    {
      name: 'an x86-64 Mach-O file where the arm64 one belongs',
      prebuilds: { ...good, [arm64Mac]: fakeMachO(0x01000007) },
      status: 1,
      problems: [`prebuilds/${arm64Mac}: built for Mach-O CPU type 0x1000007, not arm64`],
    },
    {
      name: 'an ELF object or a Mach-O executable under a macOS name',
      prebuilds: { ...good, [arm64Mac]: fakeObject(183, 'libc.so.6'), [`darwin-x64/${binary}.node`]: fakeMachO(0x01000007, 2) },
      status: 1,
      problems: [`prebuilds/darwin-x64/${binary}.node: not a 64-bit Mach-O library`, `prebuilds/${arm64Mac}: not a 64-bit Mach-O library`],
    },
    {
      name: 'Windows prebuilds alone listed: PE DLLs for their machines',
      list: windows,
      prebuilds: { [`win32-x64/${binary}.node`]: fakePe(0x8664), [`win32-arm64/${binary}.node`]: fakePe(0xaa64) },
      status: 0,
      problems: [],
    },
    {
      name: 'Windows prebuilds of the wrong machine or no DLL',
      list: windows,
      prebuilds: { [`win32-x64/${binary}.node`]: fakePe(0xaa64), [`win32-arm64/${binary}.node`]: fakePe(0xaa64, 0x0022) },
      status: 1,
      problems: [`prebuilds/win32-x64/${binary}.node: built for PE machine 0xaa64, not x64`, `prebuilds/win32-arm64/${binary}.node: not a PE DLL`],
    },
    {
      name: 'no prebuilds/',
      prebuilds: {},
      status: 1,
      problems: Object.keys(good).map((file) => `prebuilds/${file}: missing`),
    },
    {
      name: 'the musl ones missing',
      prebuilds: Object.fromEntries(Object.entries(good).filter(([file]) => !file.includes('musl'))),
      status: 1,
      problems: [`prebuilds/linux-x64/${binary}.musl.node: missing`, `prebuilds/linux-arm64/${binary}.musl.node: missing`],
    },
    {
      name: 'an arm64 object where the x64 one belongs',
      prebuilds: { ...good, [x64Glibc]: fakeObject(183, 'libc.so.6') },
      status: 1,
      problems: [`prebuilds/${x64Glibc}: built for ELF machine 183, not x64`],
    },
    {
      name: 'a glibc build under the musl name',
      prebuilds: { ...good, [`linux-arm64/${binary}.musl.node`]: fakeObject(183, 'libc.so.6') },
      status: 1,
      problems: [`prebuilds/linux-arm64/${binary}.musl.node: does not link libc.musl-aarch64.so.1, the musl C library`],
    },
    {
      name: 'a file that is no shared object',
      prebuilds: { ...good, [x64Glibc]: Buffer.from('not a shared object\n') },
      status: 1,
      problems: [`prebuilds/${x64Glibc}: not an ELF shared object`],
    },
    {
      name: 'none, with OSTREL_PACK_WITHOUT_PREBUILDS=1',
      prebuilds: {},
      env: { OSTREL_PACK_WITHOUT_PREBUILDS: '1' },
      status: 0,
      problems: Object.keys(good).map((file) => `prebuilds/${file}: missing`),
    },
  ];
  for (const { name, prebuilds, list, env, status, problems } of cases) {
    test(name, { skip: process.platform === 'win32' && 'packing is done on Linux, where the prebuilds are made' }, () => {
      const dir = packageWith(prebuilds, list);
      const run = spawnSync(process.execPath, [path.join(dir, 'scripts', 'prepack.js')],
        { encoding: 'utf8', env: { ...process.env, OSTREL_PACK_WITHOUT_PREBUILDS: '', ...env } });
      assert.equal(run.status, status, run.stderr);
      const listed = run.stderr.split('\n').filter((line) => line.startsWith('  ')).map((line) => line.trim());
      assert.deepEqual(listed, problems);
      if (status !== 0) {
        assert.match(run.stderr, /^prepack: refusing to pack/);
        assert.match(run.stderr, /`npm run prebuild`.*OSTREL_PACK_WITHOUT_PREBUILDS=1/s);
      }
    });
  }

  test('npm pack of this checkout runs it: refused without prebuilds, and packs native/binding.gyp when told to', { skip: process.platform === 'win32' && 'packing is done on Linux, where the prebuilds are made' }, () => {
    assert.equal(fs.existsSync(path.join(root, 'prebuilds')), false, 'scripts/test.sh runs without prebuilds/');
    const pack = (env) => spawnSync('npm', ['pack', '--dry-run', '--json'],
      { cwd: root, encoding: 'utf8', env: { ...process.env, ...env } });
    const refused = pack({ OSTREL_PACK_WITHOUT_PREBUILDS: '' });
    assert.notEqual(refused.status, 0);
    assert.match(refused.stderr, /prepack: refusing to pack/);
    const packed = pack({ OSTREL_PACK_WITHOUT_PREBUILDS: '1' });
    assert.equal(packed.status, 0, packed.stderr);
    const files = JSON.parse(packed.stdout)[0].files.map((file) => file.path);
    assert.ok(files.includes('native/binding.gyp'), files.join('\n'));
    // pnpm and Bun would run node-gyp on install for one at the root.
    assert.ok(!files.includes('binding.gyp'), files.join('\n'));
  });
});
