#!/usr/bin/env bash
# Builds the add-on with its C++ unit tests, then runs every test: the C++ ones through CTest
# and the JavaScript ones through node's built-in test runner.
set -euo pipefail
cd "$(dirname "$0")/.."

# configure runs every time so that a build folder made by `npm install` gets the tests too.
cmake-js configure --CDOSTREL_BUILD_TESTS=ON
cmake-js build
ctest --test-dir build --output-on-failure -j "$(nproc)"

mapfile -t js_tests < <(find bin binding engine lib logging scripts src -name '*.test.js' -not -path '*/node_modules/*' | sort)
node --test "${js_tests[@]}"
