// The fused degree-7 routines for arm64. Degree7Kernel's fused form in explicit NEON
// intrinsics, operation for operation as degree7_avx2.cc, so that both builds round every
// value the same way:
// - weights: w = c7; w = fma(w, t, c_p) for p = 6 down to 0, the eight of a frame in two vectors;
// - sums: s_i = fma(y_i, w_i, y_(i+4) * w_(i+4)), then ((s0 + s2) + (s1 + s3)) * (1/5040).
#include <arm_neon.h>

#include <cstddef>

#include "engine/degree7_columns.h"
#include "engine/degree7_routines.h"

namespace {

using degree7::kColumns;
using degree7::kScale;
using degree7::kTaps;

// One frame is two registers: seven fused multiply-adds each with the columns, which stay in
// registers for the whole run. Frames are independent, so the chains of consecutive frames
// overlap.
void frame_weights(const float* fractions, float* weights, std::size_t frames) {
  float32x4_t low[kTaps];
  float32x4_t high[kTaps];
  for (std::size_t p = 0; p < kTaps; ++p) {
    low[p] = vld1q_f32(kColumns[p]);
    high[p] = vld1q_f32(kColumns[p] + 4);
  }
  for (std::size_t f = 0; f < frames; ++f) {
    const float t = fractions[f];
    float32x4_t w_low = low[kTaps - 1];
    float32x4_t w_high = high[kTaps - 1];
    for (std::size_t p = kTaps - 1; p-- > 0;) {
      w_low = vfmaq_n_f32(low[p], w_low, t);
      w_high = vfmaq_n_f32(high[p], w_high, t);
    }
    vst1q_f32(weights + kTaps * f, w_low);
    vst1q_f32(weights + kTaps * f + 4, w_high);
  }
}

// [s0 s1 s2 s3] of one frame.
inline float32x4_t folded_products(const float* y, const float* w) {
  const float32x4_t high = vmulq_f32(vld1q_f32(y + 4), vld1q_f32(w + 4));
  return vfmaq_f32(high, vld1q_f32(y), vld1q_f32(w));
}

// Four frames per step, so that their last two sums take three vector additions.
void channel_outputs(const float* buffer, const std::size_t* starts, const float* weights, float* out,
                     std::size_t frames) {
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const float32x4_t a0 = folded_products(buffer + starts[f], weights + kTaps * f);
    const float32x4_t a1 = folded_products(buffer + starts[f + 1], weights + kTaps * (f + 1));
    const float32x4_t a2 = folded_products(buffer + starts[f + 2], weights + kTaps * (f + 2));
    const float32x4_t a3 = folded_products(buffer + starts[f + 3], weights + kTaps * (f + 3));
    // [s0+s2 of frames f, f+1, then s1+s3 of the same]; likewise for f+2, f+3.
    const float32x4_t halves01 = vaddq_f32(vzip1q_f32(a0, a1), vzip2q_f32(a0, a1));
    const float32x4_t halves23 = vaddq_f32(vzip1q_f32(a2, a3), vzip2q_f32(a2, a3));
    const float32x4_t low = vcombine_f32(vget_low_f32(halves01), vget_low_f32(halves23));
    const float32x4_t high = vcombine_f32(vget_high_f32(halves01), vget_high_f32(halves23));
    vst1q_f32(out + f, vmulq_n_f32(vaddq_f32(low, high), kScale));
  }
  for (; f < frames; ++f) {
    const float32x4_t s = folded_products(buffer + starts[f], weights + kTaps * f);
    out[f] = ((vgetq_lane_f32(s, 0) + vgetq_lane_f32(s, 2)) + (vgetq_lane_f32(s, 1) + vgetq_lane_f32(s, 3))) * kScale;
  }
}

}  // namespace

namespace ostrel::engine {

const Degree7Routines* degree7_fused_build() {
  static constexpr Degree7Routines routines{"neon_fma", &frame_weights, &channel_outputs};
  return &routines;
}

}  // namespace ostrel::engine
