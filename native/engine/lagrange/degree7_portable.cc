// The portable degree-7 routines, and the choice between the variants.
#include "engine/cpu_features.h"
#include "engine/lagrange/degree7_block.h"
#include "engine/lagrange/degree7_routines.h"
#include "engine/cpu_features.h"

namespace ostrel::engine {
namespace {

double walk_frames(const FrameWalk& walk, std::size_t* starts, float* fractions, float* weights,
                   std::size_t frames) {
  const double end = walk_positions(walk, starts, fractions, frames);
  degree7_block::frame_weights(fractions, weights, frames);
  return end;
}

}  // namespace

// Defined in the variant's own translation unit.
const Degree7Routines* degree7_fused_build();

const Degree7Routines& degree7_portable() {
  static constexpr Degree7Routines routines{"portable", &degree7_block::frame_weights, &walk_frames,
                                            &degree7_block::channel_outputs};
  return routines;
}

const Degree7Routines* degree7_fused() {
#if defined(__x86_64__) && defined(OSTREL_HAVE_AVX2_FMA_VARIANT)
  if (engine::cpu_runs_avx2_fma()) return degree7_fused_build();
  return nullptr;
#elif defined(__aarch64__) && defined(OSTREL_HAVE_NEON_VARIANT)
  // Every arm64 CPU has NEON and its fused multiply-add.
  return degree7_fused_build();
#else
  return nullptr;
#endif
}

const Degree7Routines& degree7_routines() {
  static const Degree7Routines& chosen = degree7_fused() ? *degree7_fused() : degree7_portable();
  return chosen;
}

}  // namespace ostrel::engine
