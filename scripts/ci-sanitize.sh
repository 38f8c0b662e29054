#!/usr/bin/env bash
# The sanitizer jobs: the C++ unit tests (and the fuzz replays) built with AddressSanitizer and
# UndefinedBehaviorSanitizer and run through ctest; then the JavaScript test suite run against
# the add-on built the same way, with the ASan runtime preloaded into node. Any memory error or
# undefined behaviour stops the run with a report and fails the script; leaks fail the C++ job
# (in node, which keeps much of its memory until exit, leak detection is off).
#
# Works in a throw-away copy of the tree, so build/ and its add-on stay as they are. Runs after
# `npm ci` (it uses node_modules) and installs what it lacks with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/apt.sh

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# gcc prints the bare name back when it has no such library.
[ -f "$(g++ -print-file-name=libasan.so)" ] || need+=(libasan8)
[ -f "$(g++ -print-file-name=libubsan.so)" ] || need+=(libubsan1)
if [ ${#need[@]} -gt 0 ]; then
  apt_get update
  apt_get install -y --no-install-recommends "${need[@]}"
fi
if [ ! -d node_modules/node-api-headers ]; then npm ci; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir "$tree"
tar -c --exclude=./.git --exclude=./node_modules --exclude=./build --exclude='./build-*' \
  --exclude=./prebuilds . | tar -x -C "$tree"
ln -s "$PWD/node_modules" "$tree/node_modules"

# The sanitize preset (CMakePresets.json): -O1 and line tables only, reports with file and line
# at half the build time of -O2 -g; its add-ons land in build/Release of the copy, where the
# JavaScript tests look for them.
(cd "$tree" && cmake --preset sanitize >/dev/null && cmake --build --preset sanitize -j "$(nproc)")

# Both jobs run even when the first fails, so that one run shows everything found.
failed=()
echo "sanitize: C++ unit tests under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$tree/build-sanitize" --output-on-failure -j "$(nproc)" || failed+=("C++ unit tests")

echo "sanitize: JavaScript tests against the ASan add-on"
mapfile -t js_tests < <(bash "$tree/scripts/js-tests.sh")
(
  cd "$tree"
  # Inherited by every child node the tests start. A small quarantine of freed blocks (256 MiB
  # by default) keeps the resident-memory bounds of the lifecycle tests meaningful.
  LD_PRELOAD="$(g++ -print-file-name=libasan.so)" \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1 \
    node --test "${js_tests[@]}"
) || failed+=("JavaScript tests")

if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitize: FAILED: $(IFS=,; echo "${failed[*]}")"
  exit 1
fi
echo "sanitize: passed"
