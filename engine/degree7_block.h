// The degree-7 kernel over whole runs: the weights of every output frame, then one channel's
// outputs four frames at a time. Written once in the compiler's generic vector types, so the
// same source becomes SSE2 on baseline x86-64, NEON on arm64, and AVX2 code in the AVX2
// translation unit. Every lane performs the operations of Degree7Kernel in the same order, so
// without contraction the results are those of Degree7Kernel bit for bit.
//
// Each translation unit that includes this gets its own copies (unnamed namespace): the AVX2
// build must never be picked by the linker for a baseline caller. Hence also no standard
// library templates here.
#pragma once

#include <cstddef>
#include <cstring>

namespace {
namespace degree7_block {

typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));

constexpr std::size_t kTaps = 8;
constexpr float kScale = 1.0f / 5040.0f;

// The Lagrange table of Degree7Kernel by columns: kColumns[p][k] is the coefficient of t^p in
// the basis polynomial of point k, so the weights of a frame are kColumns[0] + sum_p kColumns[p] t^p.
alignas(32) constexpr float kColumns[kTaps][kTaps] = {
    {0, 0, 0, 5040, 0, 0, 0, 0},
    {-48, 504, -3024, -1260, 5040, -1512, 336, -36},
    {28, -378, 3780, -6860, 3780, -378, 28, 0},
    {56, -497, 336, 1715, -3080, 1869, -448, 49},
    {-35, 420, -1365, 1960, -1365, 420, -35, 0},
    {-7, -14, 189, -490, 595, -378, 119, -14},
    {7, -42, 105, -140, 105, -42, 7, 0},
    {-1, 7, -21, 35, -35, 21, -7, 1},
};

inline Lanes4 load(const float* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

// weights[8f .. 8f+7] for the fraction fractions[f] of every frame f: the eight weights of a
// frame in one eight-lane vector (one register with AVX, two without), one power at a time,
// as lagrange_weights sums them.
inline void frame_weights(const float* fractions, float* weights, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float t = fractions[f];
    float powers[kTaps];
    powers[0] = 1.0f;
    powers[1] = t;
    for (std::size_t p = 2; p < kTaps; ++p) powers[p] = powers[p / 2] * powers[p - p / 2];
    // Eight-lane values stay inside this function: passing them would depend on the build's ABI.
    Lanes8 w;
    std::memcpy(&w, kColumns[0], sizeof w);
    for (std::size_t p = 1; p < kTaps; ++p) {
      Lanes8 column;
      std::memcpy(&column, kColumns[p], sizeof column);
      w += column * powers[p];
    }
    std::memcpy(weights + kTaps * f, &w, sizeof w);
  }
}

// The products of one frame folded to [s0 s1 s2 s3], s_i = y_i w_i + y_(i+4) w_(i+4): the first
// step of Degree7Kernel's sum.
inline Lanes4 folded_products(const float* y, const float* w) {
  return load(y) * load(w) + load(y + 4) * load(w + 4);
}

inline float one_frame(const float* y, const float* w) {
  const Lanes4 s = folded_products(y, w);
  return ((s[0] + s[2]) + (s[1] + s[3])) * kScale;
}

// out[f] = Degree7Kernel::evaluate(buffer + starts[f], weights + 8f). Four frames per step so
// the two last sums of four frames share three vector additions instead of nine scalar ones.
inline void channel_outputs(const float* buffer, const std::size_t* starts, const float* weights, float* out,
                            std::size_t frames) {
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const Lanes4 a0 = folded_products(buffer + starts[f], weights + kTaps * f);
    const Lanes4 a1 = folded_products(buffer + starts[f + 1], weights + kTaps * (f + 1));
    const Lanes4 a2 = folded_products(buffer + starts[f + 2], weights + kTaps * (f + 2));
    const Lanes4 a3 = folded_products(buffer + starts[f + 3], weights + kTaps * (f + 3));
    // [s0+s2 of frames f, f+1, then s1+s3 of the same]: the low and high halves of the sum.
    const Lanes4 halves01 = __builtin_shufflevector(a0, a1, 0, 4, 1, 5) + __builtin_shufflevector(a0, a1, 2, 6, 3, 7);
    const Lanes4 halves23 = __builtin_shufflevector(a2, a3, 0, 4, 1, 5) + __builtin_shufflevector(a2, a3, 2, 6, 3, 7);
    const Lanes4 low = __builtin_shufflevector(halves01, halves23, 0, 1, 4, 5);
    const Lanes4 high = __builtin_shufflevector(halves01, halves23, 2, 3, 6, 7);
    store(out + f, (low + high) * kScale);
  }
  for (; f < frames; ++f) out[f] = one_frame(buffer + starts[f], weights + kTaps * f);
}

}  // namespace degree7_block
}  // namespace
