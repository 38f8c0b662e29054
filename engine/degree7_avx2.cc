// The degree-7 routines built for AVX2 (compiled with -mavx2, this file only): the portable
// source with three-operand instructions, and the weights eight frames at a time, one frame per
// lane. Same operations in the same order, so the same results bit for bit. Called only after the CPU
// check in degree7_avx2().
#include "engine/degree7_block.h"
#include "engine/degree7_routines.h"

namespace ostrel::engine {

const Degree7Routines* degree7_avx2_build() {
  static constexpr Degree7Routines routines{"avx2", &degree7_block::frame_weights_by_eight,
                                            &degree7_block::channel_outputs};
  return &routines;
}

}  // namespace ostrel::engine
