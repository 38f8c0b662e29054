// The fused degree-7 routines for x86-64 CPUs with AVX2 and FMA (this file only is compiled with
// -mavx2 -mfma; called only after the CPU check in degree7_fused()). Degree7Kernel's fused form
// in explicit intrinsics, operation for operation as degree7_neon.cc, so that both builds
// round every value the same way:
// - weights: w = c7; w = fma(w, t, c_p) for p = 6 down to 0, all eight of a frame in one vector;
// - sums: s_i = fma(y_i, w_i, y_(i+4) * w_(i+4)), then ((s0 + s2) + (s1 + s3)) * (1/5040).
#include <immintrin.h>

#include <cstddef>

#include "engine/degree7_columns.h"
#include "engine/degree7_routines.h"

namespace {

using degree7::kColumns;
using degree7::kScale;
using degree7::kTaps;

// One frame is one register: a broadcast of t and seven fused multiply-adds with the columns,
// which stay in registers for the whole run. Frames are independent, so the chains of
// consecutive frames overlap.
void frame_weights(const float* fractions, float* weights, std::size_t frames) {
  __m256 columns[kTaps];
  for (std::size_t p = 0; p < kTaps; ++p) columns[p] = _mm256_load_ps(kColumns[p]);
  for (std::size_t f = 0; f < frames; ++f) {
    const __m256 t = _mm256_broadcast_ss(fractions + f);
    __m256 w = columns[kTaps - 1];
    for (std::size_t p = kTaps - 1; p-- > 0;) w = _mm256_fmadd_ps(w, t, columns[p]);
    _mm256_storeu_ps(weights + kTaps * f, w);
  }
}

// [s0 s1 s2 s3] of one frame.
inline __m128 folded_products(const float* y, const float* w) {
  const __m128 high = _mm_mul_ps(_mm_loadu_ps(y + 4), _mm_loadu_ps(w + 4));
  return _mm_fmadd_ps(_mm_loadu_ps(y), _mm_loadu_ps(w), high);
}

// Four frames per step, so that their last two sums take three vector additions.
void channel_outputs(const float* buffer, const std::size_t* starts, const float* weights, float* out,
                     std::size_t frames) {
  const __m128 scale = _mm_set1_ps(kScale);
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const __m128 a0 = folded_products(buffer + starts[f], weights + kTaps * f);
    const __m128 a1 = folded_products(buffer + starts[f + 1], weights + kTaps * (f + 1));
    const __m128 a2 = folded_products(buffer + starts[f + 2], weights + kTaps * (f + 2));
    const __m128 a3 = folded_products(buffer + starts[f + 3], weights + kTaps * (f + 3));
    // [s0+s2 of frames f, f+1, then s1+s3 of the same]; likewise for f+2, f+3.
    const __m128 halves01 = _mm_add_ps(_mm_unpacklo_ps(a0, a1), _mm_unpackhi_ps(a0, a1));
    const __m128 halves23 = _mm_add_ps(_mm_unpacklo_ps(a2, a3), _mm_unpackhi_ps(a2, a3));
    const __m128 low = _mm_movelh_ps(halves01, halves23);
    const __m128 high = _mm_movehl_ps(halves23, halves01);
    _mm_storeu_ps(out + f, _mm_mul_ps(_mm_add_ps(low, high), scale));
  }
  for (; f < frames; ++f) {
    alignas(16) float s[4];
    _mm_store_ps(s, folded_products(buffer + starts[f], weights + kTaps * f));
    out[f] = ((s[0] + s[2]) + (s[1] + s[3])) * kScale;
  }
}

}  // namespace

namespace ostrel::engine {

const Degree7Routines* degree7_fused_build() {
  static constexpr Degree7Routines routines{"avx2_fma", &frame_weights, &channel_outputs};
  return &routines;
}

}  // namespace ostrel::engine
