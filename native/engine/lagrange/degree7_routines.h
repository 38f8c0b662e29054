// The degree-7 kernel over whole runs, in the variants this build has:
// - portable: no fused multiply-add (SSE2 on baseline x86-64, the compiler's vectors elsewhere),
//   Degree7Kernel's weigh and evaluate bit for bit;
// - fused: Degree7Kernel's fused form (fused_weigh, fused_evaluate) bit for bit, in AVX2 and
//   FMA on x86-64 CPUs that have both and in NEON on arm64. Both builds perform the same
//   operations in the same order, so x86-64 and arm64 give the same bytes.
// The variant is chosen once, the first time it is asked for: the fused one where the build and
// the CPU have it.
#pragma once

#include <cstddef>

#include "engine/lagrange/frame_walk.h"

namespace ostrel::engine {

struct Degree7Routines {
  const char* name;
  // weights[8f .. 8f+7]: the Lagrange weights (times 5040) of fractions[f], for every frame.
  void (*frame_weights)(const float* fractions, float* weights, std::size_t frames);
  // walk_positions (starts, fractions, the last position) and frame_weights in one pass over
  // the frames, with the same results.
  double (*walk_frames)(const FrameWalk& walk, std::size_t* starts, float* fractions, float* weights,
                        std::size_t frames);
  // out[f]: the kernel over buffer[starts[f] .. starts[f] + 7] with weights[8f .. 8f+7].
  void (*channel_outputs)(const float* buffer, const std::size_t* starts, const float* weights, float* out,
                          std::size_t frames);
};

const Degree7Routines& degree7_portable();
// The fused variant when this build has one and the CPU runs it, else nullptr.
const Degree7Routines* degree7_fused();
// The fastest variant this CPU runs.
const Degree7Routines& degree7_routines();

}  // namespace ostrel::engine
