#!/usr/bin/env bash
# Prints the JavaScript test files of the normal test run, one per line, relative to the root.
# The tarball test needs the prebuilds; scripts/ci-package.sh runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
find bin lib native scripts tests -name '*.test.js' \
  -not -path '*/node_modules/*' -not -path 'tests/tarball/*' | sort
