'use strict';

// The package's entries: require and import by the package's name, the choice of native binary
// (prebuild first, then build/Release, a known-answer call for a prebuild CI never ran, an
// actionable error when none loads) and the build from source, run by hand.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const name = 'ostrel-resampler-native-velisto';
const binary = 'ostrel_resampler_native_velisto';
const builtBinary = path.join(root, 'build', 'Release', `${binary}.node`);
const { buildCommand, candidates, knownAnswerProblem, linuxLibc } = require('../lib/loader.js');

// Node's own report names the glibc version it runs on; musl has none.
const hostLibc = process.platform === 'linux'
  ? (process.report.getReport().header.glibcVersionRuntime ? 'glibc' : 'musl') : null;
const otherLibc = hostLibc === 'glibc' ? 'musl' : 'glibc';
const prebuildDir = `prebuilds/${process.platform}-${process.arch}`;
const hostPrebuild = `${prebuildDir}/${binary}${hostLibc ? `.${hostLibc}` : ''}.node`;

describe('entries', () => {
  test('require by name gives the exports object of lib/index.js', () => {
    assert.equal(require(name), require('../lib/index.js'));
  });

  test('import by name gives the four names and a default export that is the require result', async () => {
    const esm = await import(name);
    const cjs = require(name);
    assert.deepEqual(Object.keys(esm).sort(),
      ['DataType', 'Resampler', 'createResampleStream', 'default', 'reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer', 'resample']);
    assert.equal(esm.default, cjs);
    for (const key of ['DataType', 'reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer', 'Resampler', 'createResampleStream', 'resample']) {
      assert.equal(esm[key], cjs[key], key);
    }
  });
});

describe('binary choice', () => {
  let tmp;
  before(() => { tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-entry-')); });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  // A package folder with the JavaScript entry files and the given binaries: 'real' is a copy of
  // the built add-on, 'junk' a file that is no shared object. `ranInCi` overrides the host
  // prebuild's entry in scripts/prebuilds.json.
  let count = 0;
  function packageWith(binaries, { ranInCi } = {}) {
    const dir = path.join(tmp, `package-${count++}`);
    for (const file of ['package.json', 'lib/index.js', 'lib/native.js', 'lib/loader.js', 'lib/resampler.js', 'lib/quality.js', 'lib/dither.js', 'lib/errors.js', 'lib/stream.js', 'lib/resample.js',
      'scripts/install.js', 'scripts/prebuilds.json']) {
      fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
      fs.copyFileSync(path.join(root, file), path.join(dir, file));
    }
    if (ranInCi !== undefined) {
      const list = path.join(dir, 'scripts', 'prebuilds.json');
      const { prebuilds } = JSON.parse(fs.readFileSync(list, 'utf8'));
      const others = prebuilds.filter((p) => !(p.platform === process.platform && p.arch === process.arch && (p.libc ?? null) === hostLibc));
      const host = { platform: process.platform, arch: process.arch, ...(hostLibc ? { libc: hostLibc } : {}), ranInCi };
      fs.writeFileSync(list, JSON.stringify({ prebuilds: [...others, host] }));
    }
    for (const [file, content] of Object.entries(binaries)) {
      fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
      if (content === 'real') fs.copyFileSync(builtBinary, path.join(dir, file));
      else fs.writeFileSync(path.join(dir, file), 'not a shared object\n');
    }
    return dir;
  }

  // Requires the folder in a fresh process: the export names and the native file that got loaded,
  // or the error.
  function load(dir) {
    const script = `
      try {
        const m = require(${JSON.stringify(dir)});
        const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
        console.log(JSON.stringify({ keys: Object.keys(m), loaded }));
      } catch (e) {
        console.log(JSON.stringify({ error: { code: e.code, message: e.message, cause: e.cause?.message } }));
      }`;
    const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  }

  const exportNames = ['DataType', 'reSampleAudioFile', 'reSampleBuffers', 'reSampleInt16Buffer', 'Resampler', 'createResampleStream', 'resample'];
  const built = `build/Release/${binary}.node`;
  const cases = [
    { name: 'the prebuild wins over build/Release', binaries: { [hostPrebuild]: 'real', [built]: 'real' }, loads: hostPrebuild },
    { name: 'build/Release without prebuilds', binaries: { [built]: 'real' }, loads: built },
    { name: 'a prebuild that fails to load falls back to build/Release', binaries: { [hostPrebuild]: 'junk', [built]: 'real' }, loads: built },
    ...(hostLibc ? [{
      name: `a prebuild for ${otherLibc} is never taken`,
      binaries: { [`${prebuildDir}/${binary}.${otherLibc}.node`]: 'real', [built]: 'real' },
      loads: built,
    }] : []),
  ];
  for (const { name: caseName, binaries, loads } of cases) {
    test(caseName, () => {
      const dir = packageWith(binaries, { ranInCi: true });
      assert.deepEqual(load(dir), { keys: exportNames, loaded: [path.join(dir, loads)] });
    });
  }

  test('no loadable binary: an error that says what was tried and how to build from source', () => {
    for (const binaries of [{}, { [hostPrebuild]: 'junk' }]) {
      const dir = packageWith(binaries);
      const { error } = load(dir);
      assert.equal(error.code, 'ERR_OSTREL_NO_BINARY');
      const target = hostLibc ? `${process.platform}-${process.arch} (${hostLibc})` : `${process.platform}-${process.arch}`;
      assert.match(error.message, new RegExp(`^${name}: no native binary for ${target.replace(/[()]/g, '\\$&')} could be loaded\\.\n`));
      assert.ok(error.message.includes(`  source build ${path.join(dir, built)}: not present`), error.message);
      if (process.platform === 'win32') {
        assert.ok(error.message.endsWith('reinstall it (a build from source on Windows is not supported).'), error.message);
      } else {
        assert.ok(error.message.endsWith(`with:\n  node ${path.join(dir, 'scripts', 'install.js')}`), error.message);
        assert.match(error.message, /node-gyp \(needs a C\+\+20 compiler .*, make and Python 3\)/);
      }
      if (binaries[hostPrebuild]) {
        const file = path.join(dir, hostPrebuild);
        assert.ok(error.cause, 'the load failure is the cause');
        assert.ok(error.message.includes(`  prebuild ${file}: ${error.cause.replace(`${file}: `, '').split('\n')[0]}\n`), error.message);
      } else {
        assert.ok(error.message.includes(`  prebuild ${path.join(dir, hostPrebuild)}: not present`), error.message);
      }
    }
  });

  test('the C library is told apart as Node tells it', () => {
    assert.equal(linuxLibc(), hostLibc);
    assert.equal(linuxLibc('darwin'), null);
  });

  test('prebuild file names by target', () => {
    const table = [
      [{ platform: 'linux', arch: 'x64', libc: 'glibc' }, `prebuilds/linux-x64/${binary}.glibc.node`],
      [{ platform: 'linux', arch: 'arm64', libc: 'musl' }, `prebuilds/linux-arm64/${binary}.musl.node`],
      [{ platform: 'darwin', arch: 'arm64' }, `prebuilds/darwin-arm64/${binary}.node`],
    ];
    for (const [target, file] of table) {
      assert.deepEqual(candidates('/p', target).map((c) => c.file),
        [path.join('/p', file), path.join('/p', built)], JSON.stringify(target));
    }
  });

  // The real binary passes the call; one whose exports compute wrongly, throw or give the wrong
  // length does not (a binary cannot be made to compute wrongly, so these are stand-ins).
  test('a prebuild CI never ran is handed out only after the known-answer call passes', () => {
    const dir = packageWith({ [hostPrebuild]: 'real', [built]: 'real' }, { ranInCi: false });
    assert.deepEqual(load(dir), { keys: exportNames, loaded: [path.join(dir, hostPrebuild)] });
    const real = require(builtBinary);
    assert.equal(knownAnswerProblem(real), null);
    const halved = { reSampleBuffers: (args) => {
      const out = real.reSampleBuffers(args);
      for (let i = 0; i < out.length; i += 4) out.writeFloatLE(out.readFloatLE(i) / 2, i);
      return out;
    } };
    const table = [
      [halved, /^the known-answer call gave 0\.07415\d* for frame 0, not 0\.148307$/],
      [{ reSampleBuffers: () => { throw new TypeError('bad\nmore'); } }, /^the known-answer call threw: bad$/],
      [{ reSampleBuffers: () => Buffer.alloc(8) }, /^the known-answer call gave 8 bytes, not 96 bytes$/],
      [{}, /^the known-answer call threw: .*not a function$/],
    ];
    for (const [exports, problem] of table) assert.match(knownAnswerProblem(exports), problem);
  });

  test('which prebuilds get the known-answer call: those scripts/prebuilds.json does not mark as run in CI', () => {
    const list = [{ platform: 'linux', arch: 'x64', libc: 'glibc', ranInCi: true }, { platform: 'darwin', arch: 'arm64', ranInCi: false }];
    const table = [
      [{ platform: 'linux', arch: 'x64', libc: 'glibc' }, false],
      [{ platform: 'linux', arch: 'x64', libc: 'musl' }, true],
      [{ platform: 'darwin', arch: 'arm64' }, true],
      [{ platform: 'freebsd', arch: 'x64' }, true],
    ];
    for (const [target, knownAnswer] of table) {
      assert.deepEqual(candidates('/p', target, list).map((c) => c.knownAnswer), [knownAnswer, false], JSON.stringify(target));
    }
    const shipped = require('../scripts/prebuilds.json').prebuilds;
    // win32-x64 runs the suite under Wine with Windows' Node.js (scripts/ci-windows.sh).
    assert.deepEqual(shipped.filter((p) => p.ranInCi).map((p) => [p.platform, p.arch, p.libc].filter(Boolean).join('-')),
      ['linux-x64-glibc', 'linux-arm64-glibc', 'win32-x64']);
  });

  test('the build command names the package\'s install.js as one shell word', { skip: process.platform === 'win32' && 'the build from source runs on POSIX systems only, quoted for a POSIX shell' }, () => {
    assert.equal(buildCommand('/p/node_modules/x'), 'node /p/node_modules/x/scripts/install.js');
    assert.equal(buildCommand("/my dir/it's"), `node '/my dir/it'\\''s/scripts/install.js'`);
  });

  // npm asks users to allow any of these, "prepare" included, and --strict-allow-scripts fails.
  test('the build from source is no install step: package.json has no install-time script and no implicit node-gyp', () => {
    const { scripts, gypfile } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
    assert.deepEqual(['preinstall', 'install', 'postinstall', 'prepare'].filter((script) => script in scripts), []);
    assert.equal(gypfile, false);
  });

  test('the build without a compiler runs node-gyp and fails saying what a build from source needs', { skip: process.platform === 'win32' && 'install.js builds from source on POSIX systems only' }, () => {
    const dir = packageWith({});
    fs.mkdirSync(path.join(dir, 'native'));
    fs.copyFileSync(path.join(root, 'native', 'binding.gyp'), path.join(dir, 'native', 'binding.gyp'));
    fs.symlinkSync(path.join(root, 'node_modules'), path.join(dir, 'node_modules'));
    const bin = path.join(dir, 'bin');
    fs.mkdirSync(bin);
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    const run = spawnSync(process.execPath, [path.join(dir, 'scripts/install.js')],
      { encoding: 'utf8', env: { ...process.env, PATH: bin, PYTHON: '', npm_config_python: '' } });
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /gyp ERR!/, 'node-gyp ran');
    assert.match(run.stderr, new RegExp(`${name}: the build from source failed\\. A build from source needs a C\\+\\+20 ` +
      `compiler .*, make and Python 3 for node-gyp; .* Then run: node ${path.join(dir, 'scripts', 'install.js')}\n$`));
    assert.equal(fs.existsSync(path.join(dir, 'build', 'Release', `${binary}.node`)), false);
  });
});

// Where a build from source finds node-gyp and the Node-API headers, in folders laid out like a
// node installation (bin/node, include/node, lib/node_modules/npm) and a package.
describe('build from source: node-gyp and headers', { skip: process.platform === 'win32' && 'the build from source runs on POSIX systems only' }, () => {
  const { findHeaders, findNodeGyp } = require('../scripts/install.js');
  let tmp;
  before(() => { tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-headers-')); });
  after(() => fs.rmSync(tmp, { recursive: true, force: true }));

  function tree(dir, files) {
    for (const file of files) {
      fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
      fs.writeFileSync(path.join(dir, file), file.endsWith('.json') ? '{}' : '');
    }
    return dir;
  }
  const gypScript = 'node_modules/node-gyp/bin/node-gyp.js';

  test('node-gyp: npm\'s choice, then npm\'s own folder, then npm beside node, then npm on the PATH', () => {
    const dir = tree(path.join(tmp, 'gyp'), [
      'named/node-gyp.js', `npm-root/${gypScript}`, 'npm-root/bin/npm-cli.js',
      `prefix/lib/node_modules/npm/${gypScript}`, 'prefix/bin/node', 'bare/bin/node', 'path-npm/bin/npm-cli.js',
      `path-npm/${gypScript}`]);
    fs.mkdirSync(path.join(dir, 'on-path'));
    fs.symlinkSync(path.join(dir, 'path-npm/bin/npm-cli.js'), path.join(dir, 'on-path/npm'));
    const node = path.join(dir, 'prefix/bin/node');
    const bare = path.join(dir, 'bare/bin/node');
    const table = [
      [{ npm_config_node_gyp: path.join(dir, 'named/node-gyp.js') }, node, 'named/node-gyp.js'],
      [{ npm_execpath: path.join(dir, 'npm-root/bin/npm-cli.js') }, node, `npm-root/${gypScript}`],
      [{ npm_config_node_gyp: path.join(dir, 'gone.js') }, node, `prefix/lib/node_modules/npm/${gypScript}`],
      [{ PATH: [path.join(dir, 'bare/bin'), path.join(dir, 'on-path')].join(path.delimiter) }, bare, `path-npm/${gypScript}`],
      [{}, bare, null],
    ];
    for (const [env, execPath, found] of table) {
      assert.equal(findNodeGyp(env, execPath), found && path.join(dir, found), JSON.stringify(env));
    }
  });

  test('headers: a nodedir set, then node\'s own, then node-api-headers, else what is missing', () => {
    const withOwn = tree(path.join(tmp, 'own'), ['bin/node', 'include/node/node_api.h', 'include/node/common.gypi']);
    const headersOnly = tree(path.join(tmp, 'headers-only'), ['bin/node', 'include/node/node_api.h']);
    const bare = tree(path.join(tmp, 'bare'), ['bin/node']);
    const pkg = tree(path.join(tmp, 'package'), ['node_modules/node-api-headers/package.json',
      'node_modules/node-api-headers/include/node_api.h']);
    const noPkg = tree(path.join(tmp, 'no-package'), ['package.json']);
    const node = (prefix) => path.join(prefix, 'bin', 'node');
    const table = [
      ['a nodedir set', { npm_config_nodedir: withOwn }, node(bare), pkg, { nodedir: withOwn }],
      ['a nodedir set without headers', { npm_config_nodedir: bare }, node(withOwn), pkg,
        { problem: `the nodedir set (npm_config_nodedir=${bare}) has no include/node/node_api.h` }],
      ['node\'s own', {}, node(withOwn), pkg, { nodedir: withOwn }],
      ['node\'s own without common.gypi', {}, node(headersOnly), pkg,
        { headers: path.join(pkg, 'node_modules/node-api-headers/include') }],
      ['node-api-headers', {}, node(bare), pkg, { headers: path.join(pkg, 'node_modules/node-api-headers/include') }],
      ['none', {}, node(bare), noPkg,
        { problem: `no Node-API headers: none in ${path.join(bare, 'include/node')} and no node-api-headers package` }],
    ];
    for (const [caseName, env, execPath, packageDir, found] of table) {
      assert.deepEqual(findHeaders({ env, execPath, root: packageDir }), found, caseName);
    }
  });

  test('no headers: the build fails before building, saying what a build from source needs', { skip: process.platform === 'win32' && 'install.js builds from source on POSIX systems only' }, () => {
    const bare = tree(path.join(tmp, 'no-headers'), ['bin/node', 'node-gyp.js', 'package/package.json']);
    const script = `process.exitCode = require(${JSON.stringify(path.join(root, 'scripts/install.js'))}).buildFromSource({
      root: ${JSON.stringify(path.join(bare, 'package'))}, execPath: ${JSON.stringify(path.join(bare, 'bin/node'))},
      env: { npm_config_node_gyp: ${JSON.stringify(path.join(bare, 'node-gyp.js'))} } });`;
    const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.match(run.stderr, new RegExp(`^${name}: cannot build from source: no Node-API headers: .*` +
      'a C\\+\\+20 compiler .*the Node-API headers: those of the node-api-headers package, .* or node\'s own ' +
      `\\(npm_config_nodedir=<a folder with include/node>\\)\\. Then run: node ${path.join(bare, 'package', 'scripts', 'install.js')}\n$`));
  });
});
