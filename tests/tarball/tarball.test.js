'use strict';

// The npm tarball as a user gets it: packed with its prebuilds (run `npm run prebuild` first;
// scripts/ci-package.sh does both), installed into an empty project with no compiler or CMake on
// the PATH and with npm's --strict-allow-scripts (the package has no install script to allow),
// then used from CommonJS, ESM and TypeScript. Without a fitting prebuild the package refuses to
// load with its build command, and that command, run as the error gives it, builds it from the
// packed sources with npm's node-gyp, against node's own headers or, for a node without them,
// node-api-headers.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { createHash } = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const name = 'ostrel-resampler-native-velisto';
const binary = 'ostrel_resampler_native_velisto';
const prebuilds = { x64: { machine: 62 }, arm64: { machine: 183 } }; // ELF e_machine values

// npm as a script of the running node, so that a PATH without /usr/bin still finds it.
const npmCli = (() => {
  for (const dir of process.env.PATH.split(path.delimiter)) {
    const npm = path.join(dir, 'npm');
    if (fs.existsSync(npm)) return fs.realpathSync(npm);
  }
  throw new Error('npm not found on the PATH');
})();

// The environment without npm's own variables, which would leak this repository's settings.
function cleanEnv(extra) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !/^npm_/i.test(key)));
  return { ...env, ...extra };
}

function run(command, args, options) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  assert.equal(result.status, 0, `${[command, ...args].join(' ')} failed:\n${result.stdout}${result.stderr}`);
  return result;
}

// Resamples a one-second 440 Hz tone from 44100 Hz to 48000 Hz and checks it against the sine
// itself: output frame j lies at input position -4 + (delay + j + 1) / ratio, delay = 4 here.
const toneCheck = `
  const ratio = 48000 / 44100;
  const tone = (x) => 0.5 * Math.sin((2 * Math.PI * 440 * x) / 44100);
  const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1 };
  const input = Float32Array.from({ length: 44100 }, (_, i) => tone(i));
  const out = m.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: Buffer.from(input.buffer) });
  const samples = new Float32Array(out.buffer, out.byteOffset, out.length / 4);
  let worst = 0;
  for (let j = 100; j < samples.length - 100; j++) {
    worst = Math.max(worst, Math.abs(samples[j] - tone(-4 + (4 + j + 1) / ratio)));
  }
  const i16 = m.reSampleInt16Buffer({ argsAudioToReSample: settings,
    inputInt16Buffer: Buffer.from(Int16Array.from(input, (v) => Math.round(v * 32767)).buffer) });
  console.log(JSON.stringify({ frames: samples.length, worst, i16Frames: i16.length / 2 }));
`;

describe('npm tarball', () => {
  let tmp;
  let packed;
  let project;
  let installed;
  let installOutput;

  before(() => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-tarball-'));
    [packed] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', tmp], { cwd: root }).stdout);

    project = path.join(tmp, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'),
      JSON.stringify({ name: 'tarball-check', version: '1.0.0', private: true }));
    // Only node and sh on the PATH: an install that tried to compile would fail.
    const bin = path.join(tmp, 'bin');
    fs.mkdirSync(bin);
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    fs.symlinkSync('/bin/sh', path.join(bin, 'sh'));
    const install = run(process.execPath, [npmCli, 'install', '--no-audit', '--no-fund', '--prefer-offline',
      '--foreground-scripts', '--strict-allow-scripts', path.join(tmp, packed.filename)],
    { cwd: project, env: cleanEnv({ PATH: bin }) });
    installed = path.join(project, 'node_modules', name);
    installOutput = install.stdout + install.stderr;
  });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  // pnpm and Bun run node-gyp on install for a binding.gyp at a package's root whatever
  // "gypfile" says, so the packed one is native/binding.gyp.
  test('installs without a script: npm says nothing about scripts, and the packed package has none', () => {
    assert.doesNotMatch(installOutput, /script/i, installOutput);
    const { scripts = {}, gypfile } = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
    assert.deepEqual(['preinstall', 'install', 'postinstall', 'prepare'].filter((script) => script in scripts), []);
    assert.equal(gypfile, false);
    assert.equal(fs.existsSync(path.join(installed, 'binding.gyp')), false, 'a binding.gyp at the root');
  });

  test('holds the entries, every prebuild and every source a build needs, and no tests', () => {
    const files = new Set(packed.files.map((f) => f.path));
    const sources = run('git', ['ls-files'], { cwd: root }).stdout.split('\n').filter((file) =>
      /^native\/.*\.(cc|h|map)$|(^|\/)CMakeLists\.txt$|^cmake\//.test(file) &&
      !/(^|\/)(tests|bench)\/|^fuzz\/|^native\/testing\//.test(file));
    // scripts/prepack.js lets a tarball without the musl prebuilds through only when told to.
    // An arm64 machine makes the glibc ones only (zig runs on x86-64).
    const { prebuilds: listed } = JSON.parse(fs.readFileSync(path.join(root, 'scripts', 'prebuilds.json'), 'utf8'));
    const made = process.env.OSTREL_PACK_WITHOUT_PREBUILDS === '1' ? listed.filter((p) => p.libc === 'glibc') : listed;
    const wanted = ['package.json', 'lib/index.js', 'lib/index.mjs', 'lib/index.d.ts', 'lib/index.d.mts',
      'lib/loader.js', 'lib/native.js', 'lib/promises.js', 'lib/promises.mjs', 'lib/promises.d.ts', 'lib/wav.js',
      'bin/ostrel-resample.js', 'scripts/install.js', 'scripts/prebuilds.json', 'native/binding.gyp', 'native/binding/exports.map',
      'native/binding/exports_macos.list', 'cmake/aarch64-linux-gnu.cmake',
      ...made.map(({ platform, arch, libc }) => `prebuilds/${platform}-${arch}/${binary}${libc ? `.${libc}` : ''}.node`),
      ...sources];
    assert.ok(made.some((p) => p.platform === 'darwin') || process.env.OSTREL_PACK_WITHOUT_PREBUILDS === '1', 'macOS listed');
    assert.deepEqual(wanted.filter((file) => !files.has(file)), [], 'missing from the tarball');
    assert.deepEqual([...files].filter((file) => /(^|\/)(tests|bench)\/|\.test\.js$|_test\.cc$/.test(file)), [],
      'tests in the tarball');
  });

  // With a prebuild that loads, the install brings no build tool: the one dependency is
  // node-api-headers, the headers a build from source falls back to.
  test('installs node-api-headers beside it and nothing else', (t) => {
    const modules = path.join(project, 'node_modules');
    const packages = fs.readdirSync(modules).filter((entry) => !entry.startsWith('.')).sort();
    assert.deepEqual(packages, ['node-api-headers', name]);
    const size = (dir) => fs.readdirSync(dir, { withFileTypes: true }).reduce((sum, entry) => {
      const file = path.join(dir, entry.name);
      return sum + (entry.isDirectory() ? size(file) : fs.statSync(file).size);
    }, 0);
    const headers = size(path.join(modules, 'node-api-headers'));
    t.diagnostic(`node-api-headers: ${headers} bytes; the package itself: ${size(installed)} bytes`);
    assert.ok(headers < 512 * 1024, `node-api-headers takes ${headers} bytes`);
  });

  // The oldest systems the README promises: glibc 2.34 and the C++ library of GCC 11.
  const newestVersions = { GLIBC: [2, 34], GLIBCXX: [3, 4, 29] };
  const compareVersions = (a, b) => {
    for (let i = 0; i < Math.max(a.length, b.length); i++) {
      if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) - (b[i] ?? 0);
    }
    return 0;
  };

  test('the prebuilds are shared objects for their machines that export only the module entry and need no newer glibc', () => {
    for (const [arch, { machine }] of Object.entries(prebuilds)) {
      const file = path.join(installed, 'prebuilds', `linux-${arch}`, `${binary}.glibc.node`);
      const header = fs.readFileSync(file).subarray(0, 20);
      assert.equal(header.toString('latin1', 0, 4), '\x7fELF', arch);
      assert.equal(header.readUInt16LE(16), 3, `${arch}: ET_DYN`);
      assert.equal(header.readUInt16LE(18), machine, `${arch}: e_machine`);
      const symbols = run('nm', ['-D', '--defined-only', file]).stdout.trim().split('\n').map((l) => l.split(' ').pop());
      assert.deepEqual(symbols, ['napi_register_module_v1'], arch);
      const wanted = run('objdump', ['-p', file]).stdout.matchAll(/\b(GLIBC|GLIBCXX)_([\d.]+)/g);
      for (const [version, library, number] of wanted) {
        assert.ok(compareVersions(number.split('.').map(Number), newestVersions[library]) <= 0, `${arch} needs ${version}`);
      }
    }
    assert.equal(fs.existsSync(path.join(installed, 'build')), false, 'nothing was built');
  });

  test('require loads the prebuild and resamples a tone', () => {
    const script = `const m = require('${name}'); ${toneCheck}
      console.error(Object.keys(require.cache).filter((f) => f.endsWith('.node')).join());`;
    const result = run(process.execPath, ['-e', script], { cwd: project });
    const { frames, worst, i16Frames } = JSON.parse(result.stdout);
    assert.equal(frames, 48000);
    assert.equal(i16Frames, 48000);
    assert.ok(worst < 1e-4, `largest deviation from the sine: ${worst}`);
    assert.equal(result.stderr.trim(), path.join(fs.realpathSync(installed), 'prebuilds', `linux-${process.arch}`, `${binary}.glibc.node`));
  });

  test('import gives named exports and the same results', () => {
    const script = `import m, { reSampleBuffers, DataType } from '${name}';
      if (reSampleBuffers !== m.reSampleBuffers || DataType.F32 !== 1) throw new Error('named exports differ');
      ${toneCheck}`;
    const result = run(process.execPath, ['--input-type=module', '-e', script], { cwd: project });
    const { frames, worst } = JSON.parse(result.stdout);
    assert.equal(frames, 48000);
    assert.ok(worst < 1e-4, `largest deviation from the sine: ${worst}`);
  });

  test('the command and the promises subpath work from the tarball', () => {
    const help = run(path.join(project, 'node_modules', '.bin', 'ostrel-resample'), ['--help'], { cwd: project });
    assert.match(help.stdout, /^Usage:\n  ostrel-resample /);
    const script = `
      const m = require('${name}');
      const settings = { sampleRateInput: 8000, sampleRateOutput: 11025, channels: 1 };
      const inputBuffer = Buffer.from(Float32Array.from({ length: 4000 }, (_, i) => Math.sin(i / 5)).buffer);
      import('${name}/promises').then(async ({ reSampleBuffers }) => {
        const result = await reSampleBuffers({ argsAudioToReSample: settings, inputBuffer });
        console.log(result.equals(m.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer })));
      });`;
    assert.equal(run(process.execPath, ['-e', script], { cwd: project }).stdout, 'true\n');
  });

  // Loads the package in the other machine's Node.js (under qemu-user, set up by ci-package.sh):
  // its prebuild must give the very bytes of this machine's. Both builds run the same fused
  // multiply-adds, on arm64 always and on x86-64 when the CPU has AVX2 and FMA; an x86-64 side
  // without them runs the plain kernel, a few units in the last place away, so then F32 samples
  // are compared within 8 x 2^-23 (each kernel stays within 8 units in the last place of its
  // window's largest sample, 2^-24 for this signal) and I16 samples within one step.
  const cross = process.env.OSTREL_CROSS_QEMU && process.env.OSTREL_CROSS_SYSROOT;
  test('the other machine\'s prebuild gives the same bytes', { skip: !cross && 'no emulated Node.js of the other machine' }, () => {
    const outputs = `
      const m = require('${name}');
      const fused = process.arch === 'arm64' || (process.arch === 'x64' &&
        /^flags\\s*:(?=.*\\bavx2\\b)(?=.*\\bfma\\b)/m.test(require('node:fs').readFileSync('/proc/cpuinfo', 'utf8')));
      const signal = Float32Array.from({ length: 20000 }, (_, i) => 0.6 * Math.sin(i * 0.0627) + 0.3 * Math.sin(i * 1.9));
      const results = [[44100, 48000, 2], [48000, 8000, 1], [8000, 44100, 2]].map(([from, to, channels]) => {
        const argsAudioToReSample = { sampleRateInput: from, sampleRateOutput: to, channels };
        return [m.reSampleBuffers({ argsAudioToReSample, inputBuffer: Buffer.from(signal.buffer) }).toString('base64'),
          m.reSampleInt16Buffer({ argsAudioToReSample,
            inputInt16Buffer: Buffer.from(Int16Array.from(signal, (v) => Math.round(v * 32767)).buffer) }).toString('base64')];
      });
      const binary = Object.keys(require.cache).find((f) => f.endsWith('.node'));
      console.log(JSON.stringify({ arch: process.arch, binary: binary.slice(binary.indexOf('prebuilds')), fused, results }));`;
    const here = JSON.parse(run(process.execPath, ['-e', outputs], { cwd: project, maxBuffer: 64 << 20 }).stdout);
    const sysroot = process.env.OSTREL_CROSS_SYSROOT;
    const there = JSON.parse(run(process.env.OSTREL_CROSS_QEMU,
      ['-L', sysroot, path.join(sysroot, 'usr', 'bin', 'node'), '-e', outputs], { cwd: project, maxBuffer: 64 << 20 }).stdout);
    const otherArch = process.arch === 'x64' ? 'arm64' : 'x64';
    assert.equal(there.arch, otherArch);
    assert.equal(there.binary, path.join('prebuilds', `linux-${otherArch}`, `${binary}.glibc.node`));
    const decoded = (side) => side.results.map((pair) => pair.map((bytes) => Buffer.from(bytes, 'base64')));
    const digest = (buffer) => createHash('sha256').update(buffer).digest('hex');
    if (here.fused && there.fused) {
      assert.deepEqual(decoded(there).map((pair) => pair.map(digest)), decoded(here).map((pair) => pair.map(digest)));
      return;
    }
    const [mine, theirs] = [decoded(here), decoded(there)];
    mine.forEach(([f32, i16], c) => {
      const [otherF32, otherI16] = theirs[c];
      assert.equal(otherF32.length, f32.length, `case ${c}: F32 length`);
      assert.equal(otherI16.length, i16.length, `case ${c}: I16 length`);
      for (let i = 0; i < f32.length; i += 4) {
        const apart = Math.abs(f32.readFloatLE(i) - otherF32.readFloatLE(i));
        assert.ok(apart <= 8 * 2 ** -23, `case ${c}, F32 sample ${i / 4}: ${apart} apart`);
      }
      for (let i = 0; i < i16.length; i += 2) {
        assert.ok(Math.abs(i16.readInt16LE(i) - otherI16.readInt16LE(i)) <= 1, `case ${c}, I16 sample ${i / 2}`);
      }
    });
  });

  test('TypeScript checks the usage files against the installed declarations', () => {
    const config = JSON.parse(fs.readFileSync(path.join(root, 'tests', 'types', 'tsconfig.json'), 'utf8'));
    for (const file of config.files) {
      fs.copyFileSync(path.join(root, 'tests', 'types', file), path.join(project, file));
    }
    config.compilerOptions.typeRoots = [path.join(root, 'node_modules', '@types')];
    fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify(config));
    run(process.execPath, [require.resolve('typescript/bin/tsc'), '-p', project], { cwd: project });
  });

  test('without a fitting prebuild it gives its build command, and that command as given builds from the packed sources', () => {
    fs.rmSync(path.join(installed, 'prebuilds'), { recursive: true });
    const refused = spawnSync(process.execPath, ['-e', `require('${name}')`], { cwd: project, encoding: 'utf8' });
    assert.notEqual(refused.status, 0);
    const [, command] = refused.stderr.match(/ with:\n {2}(node .*)\n/) ?? [];
    assert.equal(command, `node ${path.join(fs.realpathSync(installed), 'scripts', 'install.js')}`, refused.stderr);
    assert.match(refused.stderr, /code: 'ERR_OSTREL_NO_BINARY'/);

    // node's own headers, then a copy of node with none beside it, which takes node-api-headers.
    // Nothing may be downloaded: node-gyp's header download points nowhere, its cache stays empty.
    // The command runs from another folder, with no npm variables set, as a user types it; the
    // bare node finds npm's node-gyp through the npm on the PATH.
    const bareNode = path.join(tmp, 'bare-node', 'bin', 'node');
    fs.mkdirSync(path.dirname(bareNode), { recursive: true });
    fs.copyFileSync(process.execPath, bareNode);
    fs.chmodSync(bareNode, 0o755);
    const nodePrefix = path.resolve(path.dirname(process.execPath), '..');
    const builds = [
      [process.execPath, nodePrefix],
      [bareNode, path.join(fs.realpathSync(project), 'node_modules', 'node-api-headers', 'include')],
    ];
    for (const [node, headers] of builds) {
      const devdir = path.join(tmp, 'node-gyp-devdir');
      const env = cleanEnv({ PATH: `${path.dirname(node)}${path.delimiter}${process.env.PATH}`,
        npm_config_disturl: 'http://127.0.0.1:9', npm_config_devdir: devdir });
      fs.rmSync(path.join(installed, 'build'), { recursive: true, force: true });
      const build = run('/bin/sh', ['-c', command], { cwd: tmp, env });
      assert.ok(build.stdout.includes(`${name}: building with node-gyp against the Node-API headers in ${headers}\n`),
        build.stdout);
      assert.equal(fs.existsSync(devdir) && fs.readdirSync(devdir).length > 0, false, 'node-gyp fetched something');
      assert.ok(fs.existsSync(path.join(installed, 'native', 'build', 'config.gypi')), 'built by node-gyp');
      const result = run(process.execPath, ['-e', `const m = require('${name}'); ${toneCheck}`], { cwd: project });
      const { frames, worst } = JSON.parse(result.stdout);
      assert.equal(frames, 48000);
      assert.ok(worst < 1e-4, `largest deviation from the sine: ${worst}`);
    }
  });
});
