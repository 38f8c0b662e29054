#!/usr/bin/env bash
# CI, after npm ci and npm test: builds the prebuilds, glibc, musl and macOS (installing the cross
# compiler, patchelf, lld and LLVM's tools if they are missing), checks the macOS ones as files
# (scripts/check-macos-addon.sh: no macOS runs here), then packs the npm tarball and tests it as a
# user installs it, the other machine's glibc prebuild included, run by Debian's Node.js for that
# machine under qemu-user. The prebuilds and the build folders are removed again at the end, so
# that npm test runs against build/Release.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

case "$(uname -m)" in
  x86_64) compiler=aarch64-linux-gnu-g++ package=g++-aarch64-linux-gnu qemu=qemu-aarch64 other=arm64 ;;
  aarch64) compiler=x86_64-linux-gnu-g++ package=g++-x86-64-linux-gnu qemu=qemu-x86_64 other=amd64 ;;
  *) echo "ci-package: prebuilds are made on x86-64 and arm64 only" >&2; exit 1 ;;
esac
need=()
command -v "$compiler" >/dev/null || need+=("$package")
command -v "$qemu" >/dev/null || need+=(qemu-user)
# The musl and macOS prebuilds' link steps and the macOS check (x86-64 only, where zig runs).
if [ "$(uname -m)" = x86_64 ]; then
  command -v patchelf >/dev/null || need+=(patchelf)
  compgen -c ld64.lld >/dev/null || need+=(lld)
  command -v llvm-objdump >/dev/null || need+=(llvm)
fi
if [ ${#need[@]} -gt 0 ]; then
  apt_get update
  apt_get install -y "${need[@]}"
fi

# prepack refuses a tarball that lacks a prebuild; an arm64 machine makes no musl or macOS ones
# (zig's package runs on x86-64 only), so there the tarball goes without them.
if [ "$(uname -m)" != x86_64 ]; then export OSTREL_PACK_WITHOUT_PREBUILDS=1; fi

sysroot=$PWD/build-prebuild-sysroot
trap 'rm -rf prebuilds build-prebuild-{,musl-,darwin-}{x64,arm64} "$sysroot"' EXIT
npm run prebuild
for arch in x64 arm64; do
  file=prebuilds/darwin-$arch/ostrel_resampler_native_velisto.node
  [ ! -f "$file" ] || bash scripts/check-macos-addon.sh "$file" "$arch" "build-prebuild-darwin-$arch"
done

# The other machine's nodejs and its libraries, unpacked into a folder. apt runs on state of its
# own there, so the host's package database and architectures are left as they are.
apt_own=(-o "APT::Architecture=$other" -o "APT::Architectures::=$other" -o "Dir::State::Lists=$sysroot/lists"
  -o "Dir::State::status=$sysroot/status" -o "Dir::Cache=$sysroot/cache")
mkdir -p "$sysroot/lists/partial" "$sysroot/cache/archives/partial" "$sysroot/root"
: > "$sysroot/status"
apt_get "${apt_own[@]}" -qq update
apt_get "${apt_own[@]}" -qq install -y --download-only nodejs >/dev/null
for deb in "$sysroot"/cache/archives/*.deb; do dpkg-deb -x "$deb" "$sysroot/root"; done
export OSTREL_CROSS_QEMU=$qemu OSTREL_CROSS_SYSROOT=$sysroot/root
node --test tests/tarball/tarball.test.js
