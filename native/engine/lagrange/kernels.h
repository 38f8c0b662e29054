// The interpolation kernels, one record per InterpolationOrder, and the per-run work they
// share across channels. Everything that depends only on a frame's fraction t is computed
// once per frame for all channels, in rows over the run's frames (row r, frame f at
// rows[r * stride + f]): each row is one loop over frames that the compiler vectorises.
//
// - power_rows: t^2 .. t^kPowers from the row of t, each power a product of two lower ones.
// - weigh (degree 7 and 5): the kPoints Lagrange weights from the powers.
// - evaluate: one channel's value at one frame from its window of kPoints consecutive samples
//   (the first kPointsBefore frames before floor(pos)) and the frame's column of weights, or
//   of powers for the kernels without weights.
//
// All arithmetic is single precision; sums run in the order written here. Degree 7 also has
// a fused form (fused_weigh, fused_evaluate), the reference of the fused multiply-add routines.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace ostrel::engine {

// Row p - 1 holds t^p; on entry row 0 holds t.
template <std::size_t Highest>
inline void power_rows(float* powers, std::size_t stride, std::size_t frames) {
  for (std::size_t p = 2; p <= Highest; ++p) {
    const float* low = powers + (p / 2 - 1) * stride;
    const float* high = powers + (p - p / 2 - 1) * stride;
    float* row = powers + (p - 1) * stride;
    for (std::size_t f = 0; f < frames; ++f) row[f] = low[f] * high[f];
  }
}

// c[k][p]: coefficient of t^p in the Lagrange basis polynomial of point yk, times the scale's
// denominator; so every column but the first sums to 0 and the first to the denominator.
template <std::size_t Points>
using LagrangeTable = std::array<std::array<float, Points>, Points>;

// Weight row k = sum over p of c[k][p] * t^p, from the power rows.
template <std::size_t Points>
inline void lagrange_weights(const LagrangeTable<Points>& c, const float* powers, float* weights,
                             std::size_t stride, std::size_t frames) {
  for (std::size_t k = 0; k < Points; ++k) {
    float* row = weights + k * stride;
    for (std::size_t f = 0; f < frames; ++f) {
      float weight = c[k][0];
      for (std::size_t p = 1; p < Points; ++p) weight += c[k][p] * powers[(p - 1) * stride + f];
      row[f] = weight;
    }
  }
}

struct Degree7Kernel {
  static constexpr std::size_t kPoints = 8;
  static constexpr std::size_t kPointsBefore = 3;
  static constexpr std::size_t kPowers = 7;
  static constexpr bool kWeighted = true;
  static constexpr float kScale = 1.0f / 5040.0f;
  static constexpr LagrangeTable<8> kTable{{
      {0, -48, 28, 56, -35, -7, 7, -1},
      {0, 504, -378, -497, 420, -14, -42, 7},
      {0, -3024, 3780, 336, -1365, 189, 105, -21},
      {5040, -1260, -6860, 1715, 1960, -490, -140, 35},
      {0, 5040, 3780, -3080, -1365, 595, 105, -35},
      {0, -1512, -378, 1869, 420, -378, -42, 21},
      {0, 336, 28, -448, -35, 119, 7, -7},
      {0, -36, 0, 49, 0, -14, 0, 1},
  }};

  static void weigh(const float* powers, float* weights, std::size_t stride, std::size_t frames) {
    lagrange_weights(kTable, powers, weights, stride, frames);
  }

  static float evaluate(const float* y, const float* w, std::size_t stride) {
    // In halves and halves again: the order of a 4-lane vector reduction.
    const float low = (y[0] * w[0] + y[4] * w[4 * stride]) + (y[2] * w[2 * stride] + y[6] * w[6 * stride]);
    const float high = (y[1] * w[stride] + y[5] * w[5 * stride]) + (y[3] * w[3 * stride] + y[7] * w[7 * stride]);
    return (low + high) * kScale;
  }

  // The fused form, one frame at a time: what the fused multiply-add routines compute in
  // vectors, value for value (degree7_routines.h). Each weight by Horner's rule from t^7 down:
  // seven fused multiply-adds, one rounding each, in place of the powers and seven products
  // and sums of weigh. Results differ from the plain form in their last bits only.
  static void fused_weigh(float t, float* w) {
    for (std::size_t k = 0; k < kPoints; ++k) {
      float weight = kTable[k][kPoints - 1];
      for (std::size_t p = kPoints - 1; p-- > 0;) weight = std::fma(weight, t, kTable[k][p]);
      w[k] = weight;
    }
  }

  // evaluate's sum with the first additions fused: s_i = y_i w_i + (y_(i+4) w_(i+4)), one
  // rounding for the pair.
  static float fused_evaluate(const float* y, const float* w) {
    float s[4];
    for (std::size_t i = 0; i < 4; ++i) s[i] = std::fma(y[i], w[i], y[i + 4] * w[i + 4]);
    return ((s[0] + s[2]) + (s[1] + s[3])) * kScale;
  }
};

// Kept for callers that pick a lower InterpolationOrder for speed; the add-on always runs Degree7.
struct Degree5Kernel {
  static constexpr std::size_t kPoints = 6;
  static constexpr std::size_t kPointsBefore = 2;
  static constexpr std::size_t kPowers = 5;
  static constexpr bool kWeighted = true;
  static constexpr float kScale = 1.0f / 120.0f;
  static constexpr LagrangeTable<6> kTable{{
      {0, 6, -5, -5, 5, -1},
      {0, -60, 80, -5, -20, 5},
      {120, -40, -150, 50, 30, -10},
      {0, 120, 80, -70, -20, 10},
      {0, -30, -5, 35, 5, -5},
      {0, 4, 0, -5, 0, 1},
  }};

  static void weigh(const float* powers, float* weights, std::size_t stride, std::size_t frames) {
    lagrange_weights(kTable, powers, weights, stride, frames);
  }

  static float evaluate(const float* y, const float* w, std::size_t stride) {
    const float sum = ((y[0] * w[0] + y[3] * w[3 * stride]) + (y[1] * w[stride] + y[4] * w[4 * stride])) +
                      (y[2] * w[2 * stride] + y[5] * w[5 * stride]);
    return sum * kScale;
  }
};

// The cubic in its grouped form, from t, t^2 and t^3; kept, as Degree5Kernel, for a lower order.
struct Degree3Kernel {
  static constexpr std::size_t kPoints = 4;
  static constexpr std::size_t kPointsBefore = 1;
  static constexpr std::size_t kPowers = 3;
  static constexpr bool kWeighted = false;
  static constexpr float kThird = 1.0f / 3.0f;
  static constexpr float kSixth = 1.0f / 6.0f;

  static float evaluate(const float* y, const float* t, std::size_t stride) {
    const float c1 = ((y[2] - y[0] * kThird) - y[1] * 0.5f) - y[3] * kSixth;
    const float c2 = (y[0] + y[2]) * 0.5f - y[1];
    const float c3 = (y[1] - y[2]) * 0.5f + (y[3] - y[0]) * kSixth;
    return ((y[1] + t[0] * c1) + t[stride] * c2) + t[2 * stride] * c3;
  }
};

// Linear; kept, as Degree5Kernel, for callers that pick a lower order.
struct Degree1Kernel {
  static constexpr std::size_t kPoints = 2;
  static constexpr std::size_t kPointsBefore = 0;
  static constexpr std::size_t kPowers = 1;
  static constexpr bool kWeighted = false;

  static float evaluate(const float* y, const float* t, std::size_t) { return y[0] + (y[1] - y[0]) * t[0]; }
};

// The sample at or before the position (no rounding); kept, as Degree5Kernel, for a lower order.
struct Degree0Kernel {
  static constexpr std::size_t kPoints = 1;
  static constexpr std::size_t kPointsBefore = 0;
  static constexpr std::size_t kPowers = 0;
  static constexpr bool kWeighted = false;

  static float evaluate(const float* y, const float*, std::size_t) { return y[0]; }
};

// One kernel evaluation from a window and a fraction, the way a run computes it.
template <class Kernel>
inline float interpolate(const float* window, float t) {
  std::array<float, Kernel::kPowers + 1> powers{t};
  power_rows<Kernel::kPowers>(powers.data(), 1, 1);
  if constexpr (Kernel::kWeighted) {
    std::array<float, Kernel::kPoints> weights{};
    Kernel::weigh(powers.data(), weights.data(), 1, 1);
    return Kernel::evaluate(window, weights.data(), 1);
  } else {
    return Kernel::evaluate(window, powers.data(), 1);
  }
}

// The degree-7 kernel in its fused form, from a window and a fraction.
inline float interpolate_degree7_fused(const float* window, float t) {
  std::array<float, Degree7Kernel::kPoints> weights{};
  Degree7Kernel::fused_weigh(t, weights.data());
  return Degree7Kernel::fused_evaluate(window, weights.data());
}

}  // namespace ostrel::engine
