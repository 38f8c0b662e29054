// The fused degree-7 routines for x86-64 CPUs with AVX2 and FMA (this file only is compiled with
// -mavx2 -mfma; called only after the CPU check in degree7_fused()). Degree7Kernel's fused form
// in explicit intrinsics, operation for operation as degree7_neon.cc, so that both builds
// round every value the same way:
// - weights: w = c7; w = fma(w, t, c_p) for p = 6 down to 0, all eight of a frame in one vector;
// - sums: s_i = fma(y_i, w_i, y_(i+4) * w_(i+4)), then ((s0 + s2) + (s1 + s3)) * (1/5040).
// Nothing from the standard library's templates or inline functions: a copy built here could
// be the one the linker keeps for baseline callers.
#include <immintrin.h>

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
  __m256 c[kTaps];

  Columns() {
    for (std::size_t p = 0; p < kTaps; ++p) c[p] = _mm256_load_ps(kColumns[p]);
  }
};

// One frame's weights in one register: a broadcast of t and seven fused multiply-adds with the
// columns, which stay in registers for the whole run. Frames are independent, so the chains of
// consecutive frames overlap.
inline void weigh(const Columns& columns, const float* t, float* weights) {
  const __m256 at = _mm256_broadcast_ss(t);
  __m256 w = columns.c[kTaps - 1];
  for (std::size_t p = kTaps - 1; p-- > 0;) w = _mm256_fmadd_ps(w, at, columns.c[p]);
  _mm256_storeu_ps(weights, w);
}

void frame_weights(const float* fractions, float* weights, std::size_t frames) {
  const Columns columns;
  for (std::size_t f = 0; f < frames; ++f) weigh(columns, fractions + f, weights + kTaps * f);
}

// The walk four frames at a time: positions one after another, then their floors, fractions
// and clamped starts in one vector operation each.
struct FourFrames {
  __m256d first;
  __m256d last;
  __m256d bias;
  double increment;
  double pos;
  double step;

  // Writes starts[0 .. 3] and fractions[0 .. 3] of the next four frames.
  void next(std::size_t* starts, float* fractions) {
    step = step + increment;
    const double p0 = pos = pos + step;
    step = step + increment;
    const double p1 = pos = pos + step;
    step = step + increment;
    const double p2 = pos = pos + step;
    step = step + increment;
    const double p3 = pos = pos + step;
    const __m256d at = _mm256_setr_pd(p0, p1, p2, p3);
    const __m256d whole = _mm256_floor_pd(at);
    _mm_storeu_ps(fractions, _mm256_cvtpd_ps(_mm256_sub_pd(at, whole)));
    // The clamp on whole numbers below 2^53 is exact in double precision.
    const __m256d start = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(whole, first), _mm256_setzero_pd()), last);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts),
                        _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(start, bias)), _mm256_castpd_si256(bias)));
  }
};

// walk_positions and the weights in one pass. The chain of additions is all the walk must do in
// order, and it leaves the multiply-add units idle; the weights fill them. They trail the walk
// by two blocks of four frames, so that their long chains of fused multiply-adds start on
// fractions already at hand instead of waiting for the walk (a third less time than weighing
// each block straight after it).
double walk_frames(const FrameWalk& walk, std::size_t* starts, float* fractions, float* weights,
                   std::size_t frames) {
  const Columns columns;
  std::size_t f = 0;
  double pos = walk.position;
  double step = walk.step;
  // A whole number from 0 to 2^52 - 1 added to 2^52 is 2^52's bit pattern plus the number: the
  // conversion of four starts at once, for buffers shorter than 2^52 (all that can be
  // allocated); longer ones take the frame-by-frame path below.
  constexpr double kTwoTo52 = 4503599627370496.0;
  if (walk.last_start < (std::int64_t{1} << 52)) {
    FourFrames four{_mm256_set1_pd(static_cast<double>(walk.first_point)),
                    _mm256_set1_pd(static_cast<double>(walk.last_start)),
                    _mm256_set1_pd(kTwoTo52),
                    walk.increment,
                    pos,
                    step};
    // Block b is walked, then block b - 2 weighed.
    const std::size_t blocks = frames / 4;
    for (std::size_t b = 0; b < blocks + 2; ++b) {
      if (b < blocks) four.next(starts + 4 * b, fractions + 4 * b);
      if (b >= 2) {
        for (std::size_t g = 4 * (b - 2); g < 4 * (b - 1); ++g) weigh(columns, fractions + g, weights + kTaps * g);
      }
    }
    f = 4 * blocks;
    pos = four.pos;
    step = four.step;
  }
  for (; f < frames; ++f) {
    step = step + walk.increment;
    pos = pos + step;
    const double whole = _mm_cvtsd_f64(_mm_floor_sd(_mm_setzero_pd(), _mm_set_sd(pos)));
    fractions[f] = static_cast<float>(pos - whole);
    const std::int64_t start = static_cast<std::int64_t>(whole) + walk.first_point;
    starts[f] = static_cast<std::size_t>(start < 0 ? 0 : start > walk.last_start ? walk.last_start : start);
    weigh(columns, fractions + f, weights + kTaps * f);
  }
  return pos;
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
  static constexpr Degree7Routines routines{"avx2_fma", &frame_weights, &walk_frames, &channel_outputs};
  return &routines;
}

}  // namespace ostrel::engine
