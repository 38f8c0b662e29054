// The degree-7 routines built for AVX2 with FMA (compiled with -mavx2 -mfma and contraction on,
// this file only): the portable source with each product-and-sum fused, and the weights by
// Horner's rule, which fused multiply-adds make the cheaper form. Called only after the CPU
// check in degree7_avx2().
#include "engine/degree7_block.h"
#include "engine/degree7_routines.h"

namespace ostrel::engine {

const Degree7Routines* degree7_avx2_build() {
  static constexpr Degree7Routines routines{"avx2+fma", &degree7_block::frame_weights_horner,
                                            &degree7_block::channel_outputs};
  return &routines;
}

}  // namespace ostrel::engine
