#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan on), replays the
# inputs of past crashes, then fuzzes every target for a bounded time from its committed seed
# corpus, one target per core at a time; the JavaScript WAV reader's fuzzer runs beside them. Any
# crash, broken property, leak or timeout fails the script and prints the input that caused it.
#
# FUZZ_SECONDS (default 45) sets the time per target. New corpus entries go to a temporary
# folder; the committed corpus is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

seconds="${FUZZ_SECONDS:-45}"
jobs="$(nproc)"

cxx="${FUZZ_CXX:-clang++}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# clang with its libFuzzer runtime: a probe target must link.
fuzzer_toolchain_works() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    "$cxx" -x c++ -fsanitize=fuzzer,address,undefined - -o "$work/probe" >/dev/null 2>&1
}
if ! command -v cmake >/dev/null || ! fuzzer_toolchain_works; then
  apt_get update
  apt_get install -y cmake clang libclang-rt-dev
  fuzzer_toolchain_works || { echo "clang cannot build libFuzzer targets" >&2; exit 1; }
fi

build=build-fuzz
cmake --preset fuzz -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build --preset fuzz -j "$jobs"

targets=(pcm_decoders resample_planes log_filter notations)
declare -A max_len=([pcm_decoders]=4096 [resample_planes]=4096 [log_filter]=512 [notations]=16)

# Writes the target's exit status to $work/<name>.status, its output to $work/<name>.log.
fuzz_one() {
  local name="$1" binary="$build/fuzz/${1}_fuzzer"
  local log="$work/$name.log" options=() status=0
  mkdir -p "$work/corpus/$name" "$work/artifacts"
  [ -f "fuzz/$name.dict" ] && options+=("-dict=fuzz/$name.dict")
  # Past crashes first: each must now run clean.
  if [ -d "fuzz/regressions/$name" ]; then
    "$binary" "fuzz/regressions/$name"/* >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    "$binary" "${options[@]}" -max_total_time="$seconds" -max_len="${max_len[$name]}" -timeout=20 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/$name-" \
      "$work/corpus/$name" "fuzz/corpus/$name" >>"$log" 2>&1 || status=$?
  fi
  echo "$status" >"$work/$name.status"
}

# The JavaScript WAV reader has its own seeded mutation fuzzer (fuzz/wav_reader_fuzz.js), run by
# node beside the libFuzzer targets; it prints its seed, so that a failing run can be repeated.
fuzz_wav() {
  local status=0
  mkdir -p "$work/artifacts"
  node fuzz/wav_reader_fuzz.js --seconds "$seconds" --artifacts "$work/artifacts" >"$work/wav.log" 2>&1 || status=$?
  echo "$status" >"$work/wav.status"
}
fuzz_wav &

running=1
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait

failed=()
for name in "${targets[@]}"; do
  if [ "$(cat "$work/$name.status")" = 0 ]; then
    echo "fuzz $name: ok, $(grep -o 'number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$') inputs"
  else
    failed+=("$name")
    echo "fuzz $name: FAILED"
    grep -E 'ERROR|READ of|WRITE of|runtime error|property broken|SUMMARY|Test unit written|Running:' "$work/$name.log" | head -40 || true
  fi
done

if [ "$(cat "$work/wav.status")" = 0 ]; then
  echo "$(tail -1 "$work/wav.log")"
else
  failed+=(wav)
  echo "fuzz wav: FAILED"
  head -40 "$work/wav.log"
fi

if [ ${#failed[@]} -gt 0 ]; then
  for input in "$work"/artifacts/*; do
    [ -f "$input" ] || continue
    echo "input $(basename "$input") ($(stat -c %s "$input") bytes):"
    od -An -tx1 -v "$input" | head -64
  done
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "fuzzing passed: ${targets[*]} wav (${seconds}s each)"
