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

// Layer folder -> the layer folders its files may include (itself first).
const LAYERS = {
  'logging': ['logging'],
  'engine': ['engine', 'logging'],
  'src/helpers': ['src/helpers', 'logging'],
  'binding': ['binding'],
  'src/lib': ['src/lib', 'binding', 'src/helpers', 'engine', 'logging'],
};
const NODE_API = new Set(['node_api.h', 'js_native_api.h', 'node_api_types.h', 'js_native_api_types.h']);
const MAY_USE_NODE_API = new Set(['binding', 'src/lib']);

function layerOf(file) {
  return Object.keys(LAYERS).filter((layer) => file === layer || file.startsWith(`${layer}/`))
    .sort((a, b) => b.length - a.length)[0];
}

function sourceFiles(root, folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
      const relative = `${dir}/${entry.name}`;
      if (entry.isDirectory()) walk(relative);
      else if (/\.(cc|h)$/.test(entry.name)) found.push(relative);
    }
  };
  if (fs.existsSync(path.join(root, folder))) walk(folder);
  return found;
}

function check(root) {
  const problems = [];
  for (const layer of Object.keys(LAYERS)) {
    for (const file of sourceFiles(root, layer)) {
      if (layerOf(file) !== layer) continue;  // a deeper layer's file (src/lib is not under src/helpers)
      const lines = fs.readFileSync(path.join(root, file), 'utf8').split('\n');
      lines.forEach((line, index) => {
        const quoted = /^\s*#\s*include\s+"([^"]+)"/.exec(line);
        const angled = /^\s*#\s*include\s+<([^>]+)>/.exec(line);
        const where = `${file}:${index + 1}`;
        if (quoted) {
          const target = layerOf(quoted[1]);
          if (target === undefined) {
            problems.push(`${where}: includes "${quoted[1]}", which belongs to no layer`);
          } else if (!LAYERS[layer].includes(target)) {
            problems.push(`${where}: ${layer} includes "${quoted[1]}" of ${target}; ${layer} may include ${LAYERS[layer].join(', ')}`);
          }
        } else if (angled && NODE_API.has(angled[1]) && !MAY_USE_NODE_API.has(layer)) {
          problems.push(`${where}: ${layer} includes <${angled[1]}>; only binding and src/lib may use Node-API`);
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
