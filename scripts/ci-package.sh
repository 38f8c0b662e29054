#!/usr/bin/env bash
# CI, after npm ci and npm test: builds both prebuilds (installing the cross compiler if it is
# missing), then packs the npm tarball and tests it as a user installs it. The prebuilds and their
# build folders are removed again at the end, so that npm test runs against build/Release.
set -euo pipefail
cd "$(dirname "$0")/.."

case "$(uname -m)" in
  x86_64) compiler=aarch64-linux-gnu-g++ package=g++-aarch64-linux-gnu ;;
  aarch64) compiler=x86_64-linux-gnu-g++ package=g++-x86-64-linux-gnu ;;
  *) echo "ci-package: prebuilds are made on x86-64 and arm64 only" >&2; exit 1 ;;
esac
if ! command -v "$compiler" >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=600 "$package"
fi

trap 'rm -rf prebuilds build-prebuild-x64 build-prebuild-arm64' EXIT
npm run prebuild
node --test tests/tarball/tarball.test.js
