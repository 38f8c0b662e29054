#!/usr/bin/env bash
# Builds the prebuilt binaries that the npm package ships: prebuilds/linux-x64/ and
# prebuilds/linux-arm64/, one natively and the other with Debian's cross compiler
# (g++-aarch64-linux-gnu on x86-64, g++-x86-64-linux-gnu on arm64). Both are glibc builds, named
# *.glibc.node; the loader never offers them to a musl process, which builds from source instead.
# Plain CMake builds: the Node-API headers come from node_modules/node-api-headers.
set -euo pipefail
cd "$(dirname "$0")/.."

name=ostrel_resampler_native_velisto
case "$(uname -m)" in
  x86_64) native=x64; cross=arm64 ;;
  aarch64) native=arm64; cross=x64 ;;
  *) echo "prebuild: no prebuilds are made on $(uname -m)" >&2; exit 1 ;;
esac
declare -A triple=([x64]=x86_64-linux-gnu [arm64]=aarch64-linux-gnu)
debian_package() { echo "g++-${triple[$1]//_/-}"; }

if ! command -v "${triple[$cross]}-g++" >/dev/null; then
  echo "prebuild: ${triple[$cross]}-g++ is missing; install it (Debian, Ubuntu: apt-get install $(debian_package "$cross"))" >&2
  exit 1
fi
if [ ! -f node_modules/node-api-headers/include/node_api.h ]; then
  echo "prebuild: node_modules/node-api-headers is missing; run npm ci first" >&2
  exit 1
fi

build() {  # build <arch> [cmake options...]
  local arch=$1 dir=build-prebuild-$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
    -DOSTREL_BUILD_BENCHMARKS=OFF -DCMAKE_MODULE_LINKER_FLAGS=-s "$@" >/dev/null
  cmake --build "$dir" --target "$name" -j "$(nproc)"
  mkdir -p "prebuilds/linux-$arch"
  cp "$dir/src/lib/$name.node" "prebuilds/linux-$arch/$name.glibc.node"
  echo "prebuild: prebuilds/linux-$arch/$name.glibc.node"
}

build "$native"
build "$cross" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/${triple[$cross]}.cmake"
