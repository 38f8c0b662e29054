// The degree-7 kernel over whole runs, in the variants this build has: a portable one
// (SSE2 on baseline x86-64, NEON on arm64) and, on x86-64, one for AVX2. The variant is chosen
// once, by a CPU check, the first time it is asked for. Both give Degree7Kernel's results bit
// for bit.
#pragma once

#include <cstddef>

namespace ostrel::engine {

struct Degree7Routines {
  const char* name;
  // weights[8f .. 8f+7]: the Lagrange weights (times 5040) of fractions[f], for every frame.
  void (*frame_weights)(const float* fractions, float* weights, std::size_t frames);
  // out[f]: the kernel over buffer[starts[f] .. starts[f] + 7] with weights[8f .. 8f+7].
  void (*channel_outputs)(const float* buffer, const std::size_t* starts, const float* weights, float* out,
                          std::size_t frames);
};

const Degree7Routines& degree7_portable();
// The AVX2 variant when this build has one and the CPU runs it, else nullptr.
const Degree7Routines* degree7_avx2();
// The fastest variant this CPU runs.
const Degree7Routines& degree7_routines();

}  // namespace ostrel::engine
