'use strict';

// The macOS link step and the file check CI runs on the macOS prebuilds, together on a small
// bundle built with zig for x86-64 macOS: linked by link-addon.sh with the one export on its list,
// it passes check-macos-addon.sh; one that exports libc++ too, one that reads __cpu_model (which
// nothing on macOS defines, so dyld would refuse to load it) and one checked as the wrong machine
// do not. Needs zig (the devDependency, x86-64 Linux only), ld64.lld and LLVM's tools.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..', '..');
const zig = path.join(root, 'node_modules', '@ryoppippi', 'zig-linux-x64', 'zig');
const found = (prefix) => spawnSync('bash', ['-c', `compgen -c ${prefix} | head -n 1`], { encoding: 'utf8' }).stdout?.trim() ?? '';
const ld64 = found('ld64.lld');
const missing = [
  !fs.existsSync(zig) && 'zig (npm ci, on x86-64 Linux)',
  !ld64 && 'ld64.lld (Debian: lld)',
  (!found('llvm-nm') || !found('llvm-objdump')) && 'llvm-nm and llvm-objdump (Debian: llvm)',
].filter(Boolean);

// Uses a libc++ string, vector and exception, and one Node-API function.
const source = `
#include <stdexcept>
#include <string>
#include <vector>
extern "C" int napi_create_object(void* env, void** result);
extern "C" __attribute__((visibility("default"))) void* napi_register_module_v1(void* env, void* exports) {
  std::vector<std::string> names{"a", "b"};
  if (names.size() > 5) throw std::runtime_error("never");
#ifdef READS_CPU_MODEL
  if (__builtin_cpu_supports("avx2")) names.push_back("c");
#endif
  napi_create_object(env, &exports);
  return names.size() > 1 ? exports : nullptr;
}
`;

describe('macOS link step and file check', {
  skip: (process.platform === 'win32' && 'the macOS binaries are linked and checked on Linux') || (missing.length > 0 && `needs ${missing.join(', ')}`),
}, () => {
  let tmp;
  before(() => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-macos-link-'));
    fs.writeFileSync(path.join(tmp, 'addon.cc'), source);
  });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  let count = 0;
  // Compiles the source with `defines`, links it with the list of `exports`, checks it as `arch`.
  function linkAndCheck({ defines = [], exports = ['_napi_register_module_v1'], arch = 'x64' }) {
    const dir = path.join(tmp, `case-${count++}`);
    fs.mkdirSync(dir);
    const object = path.join(dir, 'addon.o');
    const compile = spawnSync(zig, ['c++', '-target', 'x86_64-macos.11.0', '-O2', '-fvisibility=hidden', ...defines,
      '-c', path.join(tmp, 'addon.cc'), '-o', object], { encoding: 'utf8' });
    assert.equal(compile.status, 0, compile.stderr);
    fs.writeFileSync(path.join(dir, 'exports.list'), `${exports.join('\n')}\n`);
    const addon = path.join(dir, 'addon.node');
    const link = spawnSync('bash', [path.join(root, 'scripts', 'macos', 'link-addon.sh'), zig, ld64, 'x86_64', '11.0', addon,
      `-Wl,-exported_symbols_list,${path.join(dir, 'exports.list')}`, '-Wl,-undefined,dynamic_lookup', object], { encoding: 'utf8' });
    assert.equal(link.status, 0, link.stderr);
    return spawnSync('bash', [path.join(root, 'scripts', 'check-macos-addon.sh'), addon, arch], { encoding: 'utf8' });
  }

  const cases = [
    { name: 'linked with its one export', status: 0, output: /: Mach-O bundle for X86_64, macOS 11\.0, one export, libSystem and 1 Node-API imports\n$/ },
    { name: 'libc++ exported too', exports: ['_napi_register_module_v1', '__Z*'], status: 1, output: /: exports .*__Z/ },
    { name: 'reading __cpu_model', defines: ['-DREADS_CPU_MODEL'], status: 1,
      output: /: leaves these to the process, which has no definition: ___cpu_model $/m },
    { name: 'checked as the other machine', arch: 'arm64', status: 1, output: /: is 'X86_64 BUNDLE', not a 64-bit Mach-O bundle for ARM64\n$/ },
  ];
  for (const { name, status, output, ...options } of cases) {
    test(name, () => {
      const check = linkAndCheck(options);
      assert.equal(check.status, status, check.stdout + check.stderr);
      assert.match(check.stdout + check.stderr, output);
    });
  }
});
