#!/usr/bin/env bash
# The arm64 run: the C++ core and its unit tests cross-built with Debian's aarch64-linux-gnu
# toolchain and run under qemu-aarch64-static through ctest; then the cross-built add-on loaded
# into Debian's own arm64 Node.js under qemu, where a few JavaScript test files run directly and
# the smoke test compares every export's results with those of the x86-64 build.
#
# Runs after `npm test` (it needs node_modules and the x86-64 add-on in build/Release). Installs
# what it lacks with apt-get; the arm64 Node.js is only unpacked into build-arm64/node-root,
# never installed, so the machine's own node stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

build="$PWD/build-arm64"
root="$build/node-root"
stage="$build/stage"

source scripts/apt.sh

install_tools() {
  local need=() update=0
  command -v qemu-aarch64-static >/dev/null || need+=(qemu-user-static)
  command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
  command -v cmake >/dev/null || need+=(cmake)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
    update=1
  fi
  [ -f /usr/lib/aarch64-linux-gnu/libgtest.a ] || need+=(libgtest-dev:arm64)
  # The arm64 package lists are needed for the Node.js download too.
  apt-cache show nodejs:arm64 >/dev/null 2>&1 || update=1
  if [ "$update" = 1 ] || [ ${#need[@]} -gt 0 ]; then apt_get update; fi
  if [ ${#need[@]} -gt 0 ]; then apt_get install -y --no-install-recommends "${need[@]}"; fi
}

# nodejs:arm64 and every arm64 library it needs, resolved by apt and unpacked side by side; the
# folder is qemu's library root (-L), so node finds its loader and libraries there.
unpack_node_root() {
  if [ -x "$root/usr/bin/node" ]; then return; fi
  local debs="$build/debs" packages
  rm -rf "$debs" "$root.partial"
  mkdir -p "$debs" "$root.partial"
  packages=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
      --no-replaces --no-enhances nodejs:arm64 |
    grep -v '^ ' | grep -E ':arm64$|^node-' | sort -u)
  # shellcheck disable=SC2086 # one word per package
  (cd "$debs" && apt_get -o APT::Sandbox::User=root download $packages)
  local deb
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$root.partial"; done
  mv "$root.partial" "$root"
}

qemu_node() {
  qemu-aarch64-static -L "$root" "$root/usr/bin/node" "$@"
}

install_tools

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DOSTREL_BUILD_TESTS=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

unpack_node_root
echo "arm64 $(qemu_node --version) under $(qemu-aarch64-static --version | head -n 1)"

# The JavaScript files as they lie in the tree, with the arm64 add-on where lib/loader.js and the
# tests look for it.
rm -rf "$stage"
mkdir -p "$stage/build/Release"
git ls-files -z -- '*.js' '*.mjs' '*.json' | xargs -0 cp --parents -t "$stage"
cp "$build"/native/addon/*.node "$stage/build/Release/"

# node --test starts every file in a child node, which qemu cannot start, so each file runs
# directly. Only files whose tests stay in their own process belong here.
smoke_files=(
  native/binding/tests/exports.test.js
  native/binding/tests/arguments.test.js
  native/addon/tests/buffers.test.js
)
reference="$build/smoke-reference.json"
OSTREL_SMOKE_RECORD="$reference" node native/binding/tests/smoke.test.js
for file in "${smoke_files[@]}"; do
  echo "# arm64: $file"
  (cd "$stage" && qemu_node "$file")
done
echo "# arm64: native/binding/tests/smoke.test.js against the x86-64 results"
(cd "$stage" && OSTREL_SMOKE_REFERENCE="$reference" qemu_node native/binding/tests/smoke.test.js)
