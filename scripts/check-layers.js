#!/usr/bin/env node
'use strict';

// Checks that the C++ layers include downwards only (docs/architecture.md): every quoted include
// of a file under one layer's folder must name a file of that layer or of a layer it may use,
// and only the binding layer and the operations may include Node-API. Tests and benchmarks
// follow the rules of the folder they sit in. Prints each include that goes against the arrows
// and exits 1 if there is any.
//
// Usage: node scripts/check-layers.js [root]

const fs = require('node:fs');
const path = require('node:path');

// Layer folder under native/ -> the layer folders its files may include (itself first). Includes
// are written relative to native/. testing/ holds what only tests, benchmarks and fuzzers use.
const LAYERS = {
  'text': ['text'],
  'logging': ['logging', 'text'],
  'engine': ['engine', 'text'],
  'engine/lagrange': ['engine/lagrange', 'engine', 'text'],
  'engine/sinc': ['engine/sinc', 'engine', 'text'],
  'pcm': ['pcm', 'logging', 'text'],
  'files': ['files', 'pcm', 'logging', 'text'],
  'binding': ['binding', 'text'],
  'pipeline': ['pipeline', 'engine', 'engine/lagrange', 'engine/sinc', 'pcm', 'logging', 'text'],
  'addon': ['addon', 'binding', 'pipeline', 'files', 'engine', 'engine/lagrange', 'engine/sinc', 'pcm', 'logging', 'text'],
  'testing': ['testing', 'pipeline', 'files', 'engine', 'engine/lagrange', 'engine/sinc', 'pcm', 'logging', 'text'],
};
const NODE_API = new Set(['node_api.h', 'js_native_api.h', 'node_api_types.h', 'js_native_api_types.h']);
const MAY_USE_NODE_API = new Set(['binding', 'addon']);
// Tests, benchmarks and fuzzers may also use the test helpers.
const TEST_FOLDER = /\/(tests|bench)\//;

function layerOf(file) {
  return Object.keys(LAYERS).filter((layer) => file === layer || file.startsWith(`${layer}/`))
    .sort((a, b) => b.length - a.length)[0];
}

function sourceFiles(root, folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(path.join(root, 'native', dir), { withFileTypes: true })) {
      const relative = `${dir}/${entry.name}`;
      if (entry.isDirectory()) walk(relative);
      else if (/\.(cc|h)$/.test(entry.name)) found.push(relative);
    }
  };
  if (fs.existsSync(path.join(root, 'native', folder))) walk(folder);
  return found;
}

function check(root) {
  const problems = [];
  for (const layer of Object.keys(LAYERS)) {
    for (const file of sourceFiles(root, layer)) {
      if (layerOf(file) !== layer) continue;  // a deeper layer's file (engine/sinc is not engine)
      const lines = fs.readFileSync(path.join(root, 'native', file), 'utf8').split('\n');
      const allowed = TEST_FOLDER.test(file) ? [...LAYERS[layer], 'testing'] : LAYERS[layer];
      lines.forEach((line, index) => {
        const quoted = /^\s*#\s*include\s+"([^"]+)"/.exec(line);
        const angled = /^\s*#\s*include\s+<([^>]+)>/.exec(line);
        const where = `native/${file}:${index + 1}`;
        if (quoted) {
          const target = layerOf(quoted[1]);
          if (target === undefined) {
            problems.push(`${where}: includes "${quoted[1]}", which belongs to no layer`);
          } else if (!allowed.includes(target)) {
            problems.push(`${where}: ${layer} includes "${quoted[1]}" of ${target}; ${layer} may include ${allowed.join(', ')}`);
          }
        } else if (angled && NODE_API.has(angled[1]) && !MAY_USE_NODE_API.has(layer)) {
          problems.push(`${where}: ${layer} includes <${angled[1]}>; only binding and addon may use Node-API`);
        }
      });
    }
  }
  return problems;
}

if (require.main === module) {
  const root = path.resolve(process.argv[2] ?? path.join(__dirname, '..'));
  const problems = check(root);
  for (const problem of problems) console.error(`check-layers: ${problem}`);
  if (problems.length > 0) process.exit(1);
  console.log('check-layers: every include goes down the layers');
}

module.exports = { check, LAYERS };
