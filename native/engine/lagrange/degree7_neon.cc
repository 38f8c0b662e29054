// The fused degree-7 routines for arm64. Degree7Kernel's fused form in explicit NEON
// intrinsics, operation for operation as degree7_avx2.cc, so that both builds round every
// value the same way:
// - weights: w = c7; w = fma(w, t, c_p) for p = 6 down to 0, the eight of a frame in two vectors;
// - sums: s_i = fma(y_i, w_i, y_(i+4) * w_(i+4)), then ((s0 + s2) + (s1 + s3)) * (1/5040).
// Nothing from the standard library's templates or inline functions, as in degree7_avx2.cc.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "engine/lagrange/degree7_columns.h"
#include "engine/lagrange/degree7_routines.h"

namespace {

using degree7::kColumns;
using degree7::kScale;
using degree7::kTaps;
using ostrel::engine::FrameWalk;

struct Columns {
  float32x4_t low[kTaps];
  float32x4_t high[kTaps];

  Columns() {
    for (std::size_t p = 0; p < kTaps; ++p) {
      low[p] = vld1q_f32(kColumns[p]);
      high[p] = vld1q_f32(kColumns[p] + 4);
    }
  }
};

// One frame's weights in two registers: seven fused multiply-adds each with the columns, which
// stay in registers for the whole run. Frames are independent, so the chains of consecutive
// frames overlap.
inline void weigh(const Columns& columns, float t, float* weights) {
  float32x4_t low = columns.low[kTaps - 1];
  float32x4_t high = columns.high[kTaps - 1];
  for (std::size_t p = kTaps - 1; p-- > 0;) {
    low = vfmaq_n_f32(columns.low[p], low, t);
    high = vfmaq_n_f32(columns.high[p], high, t);
  }
  vst1q_f32(weights, low);
  vst1q_f32(weights + 4, high);
}

void frame_weights(const float* fractions, float* weights, std::size_t frames) {
  const Columns columns;
  for (std::size_t f = 0; f < frames; ++f) weigh(columns, fractions[f], weights + kTaps * f);
}

// walk_positions and the weights in one pass, as in degree7_avx2.cc: the chain of additions
// is all the walk must do in order; two frames at a time, their floors, fractions and clamped
// starts take one vector operation each (the clamp on whole numbers below 2^53 is exact in
// double precision, and so is the conversion of the result); and the weights trail the walk by
// two blocks, so that their chains of fused multiply-adds start on fractions already at hand.
double walk_frames(const FrameWalk& walk, std::size_t* starts, float* fractions, float* weights,
                   std::size_t frames) {
  const Columns columns;
  const float64x2_t first = vdupq_n_f64(static_cast<double>(walk.first_point));
  const float64x2_t last = vdupq_n_f64(static_cast<double>(walk.last_start));
  const double increment = walk.increment;
  double pos = walk.position;
  double step = walk.step;
  // Block b is walked, then block b - 2 weighed.
  const std::size_t blocks = frames / 2;
  for (std::size_t b = 0; b < blocks + 2; ++b) {
    if (b < blocks) {
      step = step + increment;
      const double p0 = pos = pos + step;
      step = step + increment;
      const double p1 = pos = pos + step;
      const float64x2_t at = vsetq_lane_f64(p1, vdupq_n_f64(p0), 1);
      const float64x2_t whole = vrndmq_f64(at);
      vst1_f32(fractions + 2 * b, vcvt_f32_f64(vsubq_f64(at, whole)));
      const float64x2_t start = vminq_f64(vmaxq_f64(vaddq_f64(whole, first), vdupq_n_f64(0.0)), last);
      // Through uint64_t, which is not std::size_t's type everywhere (unsigned long long and
      // unsigned long on macOS).
      std::uint64_t lanes[2];
      vst1q_u64(lanes, vcvtq_u64_f64(start));
      starts[2 * b] = static_cast<std::size_t>(lanes[0]);
      starts[2 * b + 1] = static_cast<std::size_t>(lanes[1]);
    }
    if (b >= 2) {
      for (std::size_t g = 2 * (b - 2); g < 2 * (b - 1); ++g) weigh(columns, fractions[g], weights + kTaps * g);
    }
  }
  for (std::size_t f = 2 * blocks; f < frames; ++f) {
    step = step + increment;
    pos = pos + step;
    const double whole = vget_lane_f64(vrndm_f64(vdup_n_f64(pos)), 0);
    fractions[f] = static_cast<float>(pos - whole);
    const std::int64_t start = static_cast<std::int64_t>(whole) + walk.first_point;
    starts[f] = static_cast<std::size_t>(start < 0 ? 0 : start > walk.last_start ? walk.last_start : start);
    weigh(columns, fractions[f], weights + kTaps * f);
  }
  return pos;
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
  static constexpr Degree7Routines routines{"neon_fma", &frame_weights, &walk_frames, &channel_outputs};
  return &routines;
}

}  // namespace ostrel::engine
