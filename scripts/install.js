'use strict';

// The build from source, run by hand where no prebuilt binary loads (the loader's error gives the
// command: node <package>/scripts/install.js). The package has no install-time script, since npm
// counts even "prepare" as one that a user must allow. It builds native/binding.gyp with the node-gyp
// that npm carries, against Node-API headers already on the machine. Nothing is downloaded: no
// build tool comes with the package, and node-gyp's own header download is never reached, because
// --nodedir is always given.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildCommand } = require('../lib/loader.js');

const packageName = 'ostrel-resampler-native-velisto';
const binaryName = 'ostrel_resampler_native_velisto';
const packageRoot = path.join(__dirname, '..');
const nodeGypScript = path.join('node_modules', 'node-gyp', 'bin', 'node-gyp.js');

const needs = 'A build from source needs a C++20 compiler (g++ 10+ or clang 14+), make and Python 3 ' +
  'for node-gyp; on Debian or Ubuntu: apt-get install g++ make python3, on Alpine: apk add g++ make python3.';

// The npm folder of the first npm on the PATH (its bin/npm-cli.js, where the command links to).
function npmOnPath(env) {
  for (const dir of (env.PATH ?? '').split(path.delimiter).filter(Boolean)) {
    try {
      return path.join(path.dirname(fs.realpathSync(path.join(dir, 'npm'))), '..');
    } catch {
      // Not in this folder.
    }
  }
  return null;
}

// npm names its node-gyp in npm_config_node_gyp for every script it runs; run by hand, this finds
// the one inside npm's own folder (npm_execpath, else npm beside the running node, else the npm
// on the PATH, as under pnpm or Bun).
function findNodeGyp(env = process.env, execPath = process.execPath) {
  const bin = path.dirname(execPath);
  const places = [
    () => env.npm_config_node_gyp,
    () => env.npm_execpath && path.join(path.dirname(env.npm_execpath), '..', nodeGypScript),
    () => path.join(bin, '..', 'lib', 'node_modules', 'npm', nodeGypScript),
    () => path.join(bin, 'node_modules', 'npm', nodeGypScript),
    () => { const npm = npmOnPath(env); return npm && path.join(npm, nodeGypScript); },
  ];
  for (const place of places) {
    const file = place();
    if (file && fs.existsSync(file)) return file;
  }
  return null;
}

const hasNodeApi = (include) => fs.existsSync(path.join(include, 'node_api.h'));

// Where the Node-API headers come from, as { nodedir } for node-gyp's --nodedir, { headers } for a
// folder that holds only the headers, or { problem }:
//   1. a nodedir the user set (npm install --nodedir=..., npm_config_nodedir);
//   2. the running node's own include/node, which official builds, nvm and distributions' dev
//      packages install beside bin/node;
//   3. the node-api-headers package, a dependency: Node-API is all the add-on uses, so any node
//      that has the API builds against them.
function findHeaders({ env = process.env, execPath = process.execPath, root = packageRoot } = {}) {
  if (env.npm_config_nodedir) {
    const nodedir = path.resolve(env.npm_config_nodedir);
    if (hasNodeApi(path.join(nodedir, 'include', 'node'))) return { nodedir };
    return { problem: `the nodedir set (npm_config_nodedir=${env.npm_config_nodedir}) has no include/node/node_api.h` };
  }
  const prefix = path.resolve(path.dirname(execPath), '..');
  const own = path.join(prefix, 'include', 'node');
  if (hasNodeApi(own) && fs.existsSync(path.join(own, 'common.gypi'))) return { nodedir: prefix };
  try {
    const headers = path.join(path.dirname(require.resolve('node-api-headers/package.json', { paths: [root] })), 'include');
    if (hasNodeApi(headers)) return { headers };
  } catch {
    // Not installed: fall through to the problem below.
  }
  return { problem: `no Node-API headers: none in ${own} and no node-api-headers package` };
}

// A nodedir for node-gyp around a folder of headers alone: include/node with the headers and a
// common.gypi with only the configurations, since binding.gyp sets every flag the add-on needs.
function nodedirAround(headers, dir) {
  const include = path.join(dir, 'include', 'node');
  fs.mkdirSync(include, { recursive: true });
  for (const file of fs.readdirSync(headers)) {
    if (file.endsWith('.h')) fs.copyFileSync(path.join(headers, file), path.join(include, file));
  }
  fs.writeFileSync(path.join(include, 'common.gypi'),
    "{ 'target_defaults': { 'default_configuration': 'Release', 'configurations': { 'Debug': {}, 'Release': {} } } }\n");
  return dir;
}

// Builds native/binding.gyp with node-gyp in native/ (its tree is native/build) and copies the add-on
// to build/Release/<binary>.node, where the loader looks. Gives the exit status.
function buildFromSource({ root = packageRoot, env = process.env, execPath = process.execPath } = {}) {
  if (process.platform === 'win32') {
    console.error(`${packageName}: the package carries the Windows binaries (prebuilds/win32-x64, ` +
      'prebuilds/win32-arm64), built with Zig\'s clang on Linux; a build from source on Windows is not ' +
      'supported (npm run prebuild on Linux makes them).');
    return 1;
  }
  const nodeGyp = findNodeGyp(env, execPath);
  if (!nodeGyp) {
    console.error(`${packageName}: cannot build from source: npm's node-gyp was not found (beside node, on the ` +
      `PATH, or named in npm_config_node_gyp). ${needs} Then run: ${buildCommand(root)}`);
    return 1;
  }
  const found = findHeaders({ env, execPath, root });
  if (found.problem) {
    console.error(`${packageName}: cannot build from source: ${found.problem}. ${needs} It also needs the ` +
      'Node-API headers: those of the node-api-headers package, which the install brings unless left out, or ' +
      `node's own (npm_config_nodedir=<a folder with include/node>). Then run: ${buildCommand(root)}`);
    return 1;
  }
  const scratch = found.headers && fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-nodedir-'));
  try {
    const nodedir = found.nodedir ?? nodedirAround(found.headers, scratch);
    console.log(`${packageName}: building with node-gyp against the Node-API headers in ${found.nodedir ?? found.headers}`);
    const args = [nodeGyp, 'rebuild', `--nodedir=${nodedir}`, '--jobs=max'];
    if (found.headers) args.push('--force-process-config');
    const build = spawnSync(execPath, args, { cwd: path.join(root, 'native'), stdio: 'inherit', env });
    if (build.status === 0) {
      const release = path.join(root, 'build', 'Release');
      fs.mkdirSync(release, { recursive: true });
      fs.copyFileSync(path.join(root, 'native', 'build', 'Release', `${binaryName}.node`), path.join(release, `${binaryName}.node`));
      return 0;
    }
    console.error(`${packageName}: the build from source failed. ${needs} Then run: ${buildCommand(root)}`);
    return build.status ?? 1;
  } finally {
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  }
}

if (require.main === module) process.exitCode = buildFromSource();

module.exports = { buildFromSource, findHeaders, findNodeGyp, nodedirAround };
