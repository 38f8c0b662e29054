#!/usr/bin/env bash
# Builds the add-on with its C++ unit tests, then runs every test: the C++ ones through CTest
# and the JavaScript ones through node's built-in test runner.
set -euo pipefail
cd "$(dirname "$0")/.."

# lib/loader.js prefers a prebuilt binary, so with prebuilds/ in place the JavaScript tests would run
# those binaries instead of the one built here.
if [ -d prebuilds ]; then
  echo "test: prebuilds/ is present and lib/loader.js would load it instead of build/Release;" \
    "remove it (rm -rf prebuilds) first" >&2
  exit 1
fi

# The C++ layers include downwards only (docs/architecture.md).
node scripts/check-layers.js

# npm install builds build/ with node-gyp when no prebuild loads; CMake wants a folder of its own.
if [ -f build/config.gypi ]; then rm -rf build; fi

# configure runs every time so that a CMake build folder made without the tests gets them too.
cmake-js configure --CDOSTREL_BUILD_TESTS=ON
cmake-js build
ctest --test-dir build --output-on-failure -j "$(nproc)"

mapfile -t js_tests < <(bash scripts/js-tests.sh)
node --test "${js_tests[@]}"
