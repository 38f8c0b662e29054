#!/usr/bin/env bash
# CI, after npm ci and npm test: the add-on as a user's install builds it when no prebuild loads
# (scripts/install.js: native/binding.gyp, npm's own node-gyp, headers already on the machine) must be
# the CMake build's equal. In a copy of the tree it is built with nothing to download (node-gyp's
# header download points nowhere and its cache folder must stay empty), then the JavaScript suite
# runs against it, and scripts/output-digests.js must give the same bytes from both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

fail() {
  echo "ci-node-gyp: $*" >&2
  exit 1
}

need=()
command -v python3 >/dev/null || need+=(python3)
command -v make >/dev/null || need+=(make)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  apt_get update
  apt_get install -y --no-install-recommends "${need[@]}"
fi

name=ostrel_resampler_native_velisto
[ -d node_modules/node-api-headers ] || fail "run npm ci first"
# npm test's dev build writes both add-ons into build/Release, over what npm ci built there; the
# fault-injecting one is the dev build's alone.
if [ ! -f "build/Release/$name.node" ] || [ ! -f "build/Release/${name}_faults.node" ]; then
  fail "build/Release holds no CMake build; run npm test first"
fi

stage="$PWD/build-node-gyp"
rm -rf "$stage"
mkdir -p "$stage/tree"
git ls-files -z | xargs -0 cp --parents -t "$stage/tree"
ln -s "$PWD/node_modules" "$stage/tree/node_modules"

echo "# node-gyp: scripts/install.js in a copy of the tree"
(cd "$stage/tree" && npm_config_disturl=http://127.0.0.1:9 npm_config_devdir="$stage/devdir" node scripts/install.js)
[ -f "$stage/tree/native/build/config.gypi" ] || fail "install.js did not build with node-gyp"
if [ -n "$(ls -A "$stage/devdir" 2>/dev/null)" ]; then fail "node-gyp fetched headers into $stage/devdir"; fi
nodedir=$(sed -n 's/^ *"nodedir": "\(.*\)",$/\1/p' "$stage/tree/native/build/config.gypi")
echo "# node-gyp built against the headers in $nodedir"

echo "# node-gyp: the JavaScript suite against the node-gyp build"
# The fault-injecting add-on of the binding layer's error-path tests is a CMake test target only.
cp "build/Release/${name}_faults.node" "$stage/tree/build/Release/"
(cd "$stage/tree" && mapfile -t js_tests < <(bash scripts/js-tests.sh) && node --test "${js_tests[@]}")

echo "# node-gyp: the same bytes from both builds"
node scripts/output-digests.js > "$stage/cmake.json"
(cd "$stage/tree" && node scripts/output-digests.js) > "$stage/node-gyp.json"
node - "$stage/cmake.json" "$stage/node-gyp.json" "$PWD" "$stage/tree" <<'EOF'
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const [cmakeFile, gypFile, cmakeRoot, gypRoot] = process.argv.slice(2);
const [cmake, gyp] = [cmakeFile, gypFile].map((file) => JSON.parse(fs.readFileSync(file, 'utf8')));
const binary = path.join('build', 'Release', 'ostrel_resampler_native_velisto.node');
assert.equal(cmake.binary, path.join(cmakeRoot, binary));
assert.equal(gyp.binary, path.join(gypRoot, binary));
assert.deepEqual(gyp.digests, cmake.digests);
console.log(`ci-node-gyp: ${Object.keys(cmake.digests).length} calls give the same bytes from the CMake and the node-gyp build`);
EOF
rm -rf "$stage"
