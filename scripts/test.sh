#!/usr/bin/env bash
# Builds the add-on with its C++ unit tests (the dev preset), then runs every test: the C++ ones
# through CTest and the JavaScript ones through node's built-in test runner.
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

# The development build (CMakePresets.json): its tree is build-dev, its add-ons land in
# build/Release beside what an install built there, which stays as it was otherwise.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev -j "$(nproc)"

mapfile -t js_tests < <(bash scripts/js-tests.sh)
node --test "${js_tests[@]}"
