// The portable degree-7 routines, and the choice between the variants.
#include "engine/degree7_block.h"
#include "engine/degree7_routines.h"

namespace ostrel::engine {

// Wraps the generic-vector block functions in a constant table and settles, on first request,
// which table callers get for the rest of the process.
const Degree7Routines* degree7_avx2_build();

const Degree7Routines& degree7_portable() {
  static constexpr Degree7Routines routines{"portable", &degree7_block::frame_weights,
                                            &degree7_block::channel_outputs};
  return routines;
}

const Degree7Routines* degree7_avx2() {
#if defined(__x86_64__) && defined(OSTREL_HAVE_AVX2_VARIANT)
  // Loads the CPU feature data that the check below reads, needed if this runs before
  // constructors.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return degree7_avx2_build();
#endif
  return nullptr;
}

const Degree7Routines& degree7_routines() {
  // Initialised once, even with concurrent first callers; null from degree7_avx2() selects the
  // portable table.
  static const Degree7Routines& chosen = degree7_avx2() ? *degree7_avx2() : degree7_portable();
  return chosen;
}

}  // namespace ostrel::engine
