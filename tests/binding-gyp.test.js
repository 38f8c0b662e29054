'use strict';

// native/binding.gyp builds what the CMake add-on target builds: the same sources, on x86-64 the same
// per-file instruction set flags, and the same definitions. A source added to CMake alone would
// leave the node-gyp build of the tarball without it.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const layers = ['text', 'logging', 'engine', 'pcm', 'files', 'binding', 'pipeline', 'addon'].map((layer) => `native/${layer}`);
// Built only for the tests, into the fault-injecting copy of the binding layer.
const testOnly = new Set(['native/binding/host_faults.cc']);

// gyp files are Python literals: without the comments and trailing commas, and with its
// single-quoted strings quoted as JSON, JSON (binding.gyp has no '#' or '\'' inside its strings).
function readGyp(file) {
  const text = fs.readFileSync(file, 'utf8').replace(/#.*$/gm, '')
    .replace(/'([^']*)'/g, (_, string) => JSON.stringify(string)).replace(/,(\s*[\]}])/g, '$1');
  return JSON.parse(text);
}

// Every target in the file, those under conditions included, with the arch condition it sits in.
function gypTargets(gyp) {
  const targets = gyp.targets.map((target) => ({ target, arch: null }));
  for (const [condition, body] of gyp.conditions ?? []) {
    const arch = condition.match(/^target_arch=="(\w+)"$/)?.[1] ?? null;
    targets.push(...(body.targets ?? []).map((target) => ({ target, arch })));
  }
  return targets;
}

// A path of native/binding.gyp, which are relative to native/, from the root.
const rooted = (file) => `native/${file}`;

// Sources per arch ('all', 'x64', 'arm64') and per system ('win', 'posix') of a gyp target, its
// conditions' sources included (an OS=="win" condition's else branch being the POSIX one).
function gypSources({ target, arch }) {
  const sources = { all: [], x64: [], arm64: [], win: [], posix: [] };
  sources[arch ?? 'all'].push(...(target.sources ?? []).map(rooted));
  for (const [condition, body, otherwise] of target.conditions ?? []) {
    const conditionArch = condition.match(/^target_arch=="(\w+)"$/)?.[1];
    if (conditionArch) sources[conditionArch].push(...(body.sources ?? []).map(rooted));
    if (condition === 'OS=="win"') {
      sources.win.push(...(body.sources ?? []).map(rooted));
      sources.posix.push(...(otherwise?.sources ?? []).map(rooted));
    }
  }
  return sources;
}

// The CMake side: each layer's .cc files, the ones in the x86-64 and arm64 branches apart, and
// the per-file compile options.
function cmakeSide() {
  const sources = { all: [], x64: [], arm64: [], win: [], posix: [] };
  const options = {};
  for (const layer of layers) {
    const text = fs.readFileSync(path.join(root, layer, 'CMakeLists.txt'), 'utf8');
    let arch = 'all';
    for (const line of text.split('\n')) {
      if (/^if\(WIN32\)/.test(line)) arch = 'win';
      else if (/^else\(\)/.test(line) && arch === 'win') arch = 'posix';
      else if (/^if\(CMAKE_SYSTEM_PROCESSOR MATCHES "\^\(x86_64/.test(line)) arch = 'x64';
      else if (/^elseif\(CMAKE_SYSTEM_PROCESSOR MATCHES "\^\(aarch64/.test(line)) arch = 'arm64';
      else if (/^(endif|if)\(/.test(line)) arch = 'all';
      const properties = line.match(/set_source_files_properties\(([^)]*?) PROPERTIES COMPILE_OPTIONS "([^"]*)"\)/);
      if (properties) {
        for (const file of properties[1].trim().split(/\s+/)) options[`${layer}/${file}`] = properties[2].split(';');
        continue;
      }
      for (const [file] of line.matchAll(/[\w/]+\.cc\b/g)) {
        const source = `${layer}/${file}`;
        if (!testOnly.has(source)) sources[arch].push(source);
      }
    }
  }
  return { sources, options };
}

describe('native/binding.gyp', () => {
  const gyp = readGyp(path.join(root, 'native', 'binding.gyp'));
  const targets = gypTargets(gyp);
  const cmake = cmakeSide();

  test('builds the sources of the CMake add-on target, per machine and per system', () => {
    const built = { all: [], x64: [], arm64: [], win: [], posix: [] };
    for (const entry of targets) {
      for (const [arch, files] of Object.entries(gypSources(entry))) built[arch].push(...files);
    }
    for (const arch of Object.keys(built)) {
      assert.deepEqual([...built[arch]].sort(), [...new Set(cmake.sources[arch])].sort(), arch);
    }
    for (const file of Object.values(built).flat()) assert.ok(fs.existsSync(path.join(root, file)), file);
  });

  test('gives each file the instruction set flags CMake gives it, and no other file any', () => {
    const flagged = {};
    for (const { target } of targets) {
      for (const file of target.sources ?? []) if (target.cflags) flagged[rooted(file)] = target.cflags;
    }
    assert.deepEqual(flagged, cmake.options);
  });

  test('defines what the CMake targets define', () => {
    const text = layers.map((layer) => fs.readFileSync(path.join(root, layer, 'CMakeLists.txt'), 'utf8')).join('\n');
    const cmakeDefines = new Set([...text.matchAll(/target_compile_definitions\(\w+ (?:PUBLIC|PRIVATE) ([^)]*)\)/g)]
      .flatMap(([, list]) => list.trim().split(/\s+/)).filter((define) => define !== 'OSTREL_FAULT_INJECTION'));
    const defaults = gyp.target_defaults;
    const gypDefines = new Set([...defaults.defines, ...defaults.conditions.flatMap(([, body]) => body.defines ?? [])]);
    gypDefines.delete('NDEBUG'); // CMake's Release flags carry it
    assert.deepEqual([...gypDefines].sort(), [...cmakeDefines].sort());
  });
});
