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
      'native/binding/module.cc': '#include "binding/export_table.h"\n#include "addon/operations.h"\n',
      'native/engine/sinc/kernel.cc': '#include <cmath>\n#include <node_api.h>\n#include "engine/lagrange/kernels.h"\n',
      'native/logging/logger.cc': '#include "logging/log.h"\n#include "engine/engine_error.h"\n',
      'native/pcm/tests/pcm_test.cc': '#include "pcm/pcm_decode.h"\n  #include "testing/noise.h"\n#include "pipeline/resample_planes.h"\n',
      'native/addon/operations.cc': '#include <node_api.h>\n#include "binding/decode.h"\n#include "pcm/sinks.h"\n#include "vendor/x.h"\n',
    };
    for (const [file, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
      fs.writeFileSync(path.join(root, file), text);
    }
    assert.deepEqual(check(root).sort(), [
      'native/addon/operations.cc:4: includes "vendor/x.h", which belongs to no layer',
      'native/binding/module.cc:2: binding includes "addon/operations.h" of addon; binding may include binding, text',
      'native/engine/sinc/kernel.cc:2: engine/sinc includes <node_api.h>; only binding and addon may use Node-API',
      'native/engine/sinc/kernel.cc:3: engine/sinc includes "engine/lagrange/kernels.h" of engine/lagrange; engine/sinc may include engine/sinc, engine, text',
      'native/logging/logger.cc:2: logging includes "engine/engine_error.h" of engine; logging may include logging, text',
      'native/pcm/tests/pcm_test.cc:3: pcm includes "pipeline/resample_planes.h" of pipeline; pcm may include pcm, logging, text, testing',
    ]);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
