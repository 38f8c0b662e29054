// The interpolation kernels, one record per InterpolationOrder. Each splits its work in two:
// prepare() turns a frame's fraction t into the terms every channel shares (the Lagrange
// weights, or the powers of t), once per frame; evaluate() applies them to one channel's
// window of kPoints consecutive samples, the first kPointsBefore frames before floor(pos).
// All arithmetic is single precision; sums run in the order written here.
#pragma once

#include <array>
#include <cstddef>

namespace ostrel::engine {

// c[k][p]: coefficient of t^p in the Lagrange basis polynomial of point yk, times the scale's
// denominator; so every column but the first sums to 0 and the first to the denominator.
template <std::size_t Points>
using LagrangeTable = std::array<std::array<float, Points>, Points>;

// Weights w[k] = sum over p of c[k][p] * t^p. The powers come from products of lower powers
// (t^p = t^(p/2) * t^(p - p/2)); the loop over k innermost lets the compiler form all
// weights of a frame in one vector per power.
template <std::size_t Points>
inline void lagrange_weights(const LagrangeTable<Points>& c, float t, float* w) {
  std::array<float, Points> powers{};
  powers[0] = 1.0f;
  if constexpr (Points > 1) powers[1] = t;
  for (std::size_t p = 2; p < Points; ++p) powers[p] = powers[p / 2] * powers[p - p / 2];
  for (std::size_t k = 0; k < Points; ++k) w[k] = c[k][0];
  for (std::size_t p = 1; p < Points; ++p) {
    for (std::size_t k = 0; k < Points; ++k) w[k] += c[k][p] * powers[p];
  }
}

struct Degree7Kernel {
  static constexpr std::size_t kPoints = 8;
  static constexpr std::size_t kPointsBefore = 3;
  static constexpr std::size_t kTerms = 8;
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

  static void prepare(float t, float* terms) { lagrange_weights(kTable, t, terms); }

  static float evaluate(const float* y, const float* w) {
    // Summed in halves and halves again, the order of a 4-lane vector reduction, so the
    // compiler can keep the eight products in vector registers without reordering additions.
    const float low = (y[0] * w[0] + y[4] * w[4]) + (y[2] * w[2] + y[6] * w[6]);
    const float high = (y[1] * w[1] + y[5] * w[5]) + (y[3] * w[3] + y[7] * w[7]);
    return (low + high) * kScale;
  }
};

struct Degree5Kernel {
  static constexpr std::size_t kPoints = 6;
  static constexpr std::size_t kPointsBefore = 2;
  static constexpr std::size_t kTerms = 6;
  static constexpr float kScale = 1.0f / 120.0f;
  static constexpr LagrangeTable<6> kTable{{
      {0, 6, -5, -5, 5, -1},
      {0, -60, 80, -5, -20, 5},
      {120, -40, -150, 50, 30, -10},
      {0, 120, 80, -70, -20, 10},
      {0, -30, -5, 35, 5, -5},
      {0, 4, 0, -5, 0, 1},
  }};

  static void prepare(float t, float* terms) { lagrange_weights(kTable, t, terms); }

  static float evaluate(const float* y, const float* w) {
    const float sum = ((y[0] * w[0] + y[3] * w[3]) + (y[1] * w[1] + y[4] * w[4])) + (y[2] * w[2] + y[5] * w[5]);
    return sum * kScale;
  }
};

// The cubic in its grouped form; the shared terms are t, t^2 and t^3.
struct Degree3Kernel {
  static constexpr std::size_t kPoints = 4;
  static constexpr std::size_t kPointsBefore = 1;
  static constexpr std::size_t kTerms = 3;
  static constexpr float kThird = 1.0f / 3.0f;
  static constexpr float kSixth = 1.0f / 6.0f;

  static void prepare(float t, float* terms) {
    terms[0] = t;
    terms[1] = t * t;
    terms[2] = terms[1] * t;
  }

  static float evaluate(const float* y, const float* terms) {
    const float c1 = ((y[2] - y[0] * kThird) - y[1] * 0.5f) - y[3] * kSixth;
    const float c2 = (y[0] + y[2]) * 0.5f - y[1];
    const float c3 = (y[1] - y[2]) * 0.5f + (y[3] - y[0]) * kSixth;
    return ((y[1] + terms[0] * c1) + terms[1] * c2) + terms[2] * c3;
  }
};

struct Degree1Kernel {
  static constexpr std::size_t kPoints = 2;
  static constexpr std::size_t kPointsBefore = 0;
  static constexpr std::size_t kTerms = 1;

  static void prepare(float t, float* terms) { terms[0] = t; }

  static float evaluate(const float* y, const float* terms) { return y[0] + (y[1] - y[0]) * terms[0]; }
};

// The sample at or before the position; it does not round to the nearer one.
struct Degree0Kernel {
  static constexpr std::size_t kPoints = 1;
  static constexpr std::size_t kPointsBefore = 0;
  static constexpr std::size_t kTerms = 0;

  static void prepare(float, float*) {}

  static float evaluate(const float* y, const float*) { return y[0]; }
};

// One kernel evaluation from a window and a fraction, as a run computes it.
template <class Kernel>
inline float interpolate(const float* window, float t) {
  std::array<float, Kernel::kTerms + 1> terms{};
  Kernel::prepare(t, terms.data());
  return Kernel::evaluate(window, terms.data());
}

}  // namespace ostrel::engine
