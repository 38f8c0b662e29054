#!/usr/bin/env bash
# Builds the add-on with its C++ unit tests, then runs every test: the C++ ones through CTest
# and the JavaScript ones through node's built-in test runner.
set -euo pipefail
cd "$(dirname "$0")/.."

# index.js prefers a prebuilt binary, so with prebuilds/ in place the JavaScript tests would run
# those binaries instead of the one built here.
if [ -d prebuilds ]; then
  echo "test: prebuilds/ is present and index.js would load it instead of build/Release;" \
    "remove it (rm -rf prebuilds) first" >&2
  exit 1
fi

# configure runs every time so that a build folder made by `npm install` gets the tests too.
cmake-js configure --CDOSTREL_BUILD_TESTS=ON
cmake-js build
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The tarball test needs the prebuilds; scripts/ci-package.sh runs it.
mapfile -t js_tests < <(find bin binding engine lib logging scripts src tests -name '*.test.js' \
  -not -path '*/node_modules/*' -not -path 'tests/tarball/*' | sort)
node --test "${js_tests[@]}"
