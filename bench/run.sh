#!/usr/bin/env bash
# npm run bench: installs the peer resamplers' development packages when missing, builds the
# peer harness, brings the add-on up to date and runs the benchmark (arguments go to
# bench/bench.js), then the memory soak (bench/soak.js), which fails the run if memory grows.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -f /usr/include/samplerate.h ] || need+=(libsamplerate0-dev)
[ -f /usr/include/soxr.h ] || need+=(libsoxr-dev)
[ -f /usr/include/speex/speex_resampler.h ] || need+=(libspeexdsp-dev)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi

mkdir -p build-bench
g++ -std=c++20 -O2 -Wall -Wextra -o build-bench/ostrel_peers bench/peers.cc -lsamplerate -lsoxr -lspeexdsp
# The add-on as of this tree (a merge may have changed its sources since it was built): a build
# folder is brought up to date, a missing one made.
if [ -f build/CMakeCache.txt ]; then
  npx cmake-js build --target ostrel_resampler_native_velisto
else
  npx cmake-js compile
fi
node bench/bench.js "$@"
# Memory of a server that makes a stream per request: flat, or a non-zero exit.
node bench/soak.js
