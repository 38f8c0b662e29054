#!/usr/bin/env bash
# npm run bench: installs the peer resamplers' and Google Benchmark's development packages when
# missing, builds the bench preset (the add-on, the C++ benchmarks and the peers harness, in the
# one development build) and runs the benchmark (arguments go to bench/bench.js), then the memory
# soak (bench/soak.js), which fails the run if memory grows.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

need=()
[ -f /usr/include/samplerate.h ] || need+=(libsamplerate0-dev)
[ -f /usr/include/soxr.h ] || need+=(libsoxr-dev)
[ -f /usr/include/speex/speex_resampler.h ] || need+=(libspeexdsp-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v g++ >/dev/null || need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
if [ ${#need[@]} -gt 0 ]; then
  apt_get update
  apt_get install -y --no-install-recommends "${need[@]}"
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
node bench/bench.js "$@"
# Memory of a server that makes a stream per request: flat, or a non-zero exit.
node bench/soak.js
