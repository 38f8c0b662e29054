'use strict';

// The layering check: the tree passes it, and each kind of include against the arrows is found.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { check } = require('../check-layers.js');

test('the tree includes downwards only', () => {
  assert.deepEqual(check(path.join(__dirname, '..', '..')), []);
});

test('an include against the arrows is reported with its place', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-layers-'));
  try {
    const files = {
      'binding/module.cc': '#include "binding/export_table.h"\n#include "src/lib/operations.h"\n',
      'engine/kernel.cc': '#include <cmath>\n#include <node_api.h>\n',
      'logging/logger.cc': '#include "logging/log.h"\n#include "engine/kernels.h"\n',
      'src/helpers/tests/pcm_test.cc': '#include "src/helpers/pcm_decode.h"\n  #include "src/lib/resample_planes.h"\n',
      'src/lib/operations.cc': '#include <node_api.h>\n#include "binding/decode.h"\n#include "src/helpers/sinks.h"\n#include "vendor/x.h"\n',
    };
    for (const [file, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
      fs.writeFileSync(path.join(root, file), text);
    }
    assert.deepEqual(check(root).sort(), [
      'binding/module.cc:2: binding includes "src/lib/operations.h" of src/lib; binding may include binding',
      'engine/kernel.cc:2: engine includes <node_api.h>; only binding and src/lib may use Node-API',
      'logging/logger.cc:2: logging includes "engine/kernels.h" of engine; logging may include logging',
      'src/helpers/tests/pcm_test.cc:2: src/helpers includes "src/lib/resample_planes.h" of src/lib; src/helpers may include src/helpers, logging',
      'src/lib/operations.cc:4: includes "vendor/x.h", which belongs to no layer',
    ]);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
