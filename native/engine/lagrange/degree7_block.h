// The degree-7 kernel over whole runs without fused multiply-adds: the weights of every output
// frame, then one channel's outputs four frames at a time. Written in the compiler's generic
// vector types, so the source becomes SSE2 on baseline x86-64 and NEON on arm64. Every lane
// performs the operations of Degree7Kernel's weigh and evaluate in the same order, so without
// contraction the results are theirs bit for bit.
//
// Unnamed namespace and no standard library templates, as in degree7_columns.h.
#pragma once

#include <cstddef>
#include <cstring>

#include "engine/lagrange/degree7_columns.h"

namespace {
namespace degree7_block {

using degree7::kColumns;
using degree7::kScale;
using degree7::kTaps;

typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));

inline Lanes4 load(const float* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

// weights[8f .. 8f+7] for the fraction fractions[f] of one frame after another: the eight
// weights of a frame in one eight-lane vector, one power at a time, as lagrange_weights sums them.
inline void frame_weights_one_by_one(const float* fractions, float* weights, std::size_t frames) {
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

// As frame_weights_one_by_one, with four frames at a time, one frame per lane: each power is
// one product for four frames, and the eight weights are eight independent chains, where one
// frame per vector makes one long chain per frame, which keeps SSE2 waiting. Two 4x4
// transposes give the layout of one frame after another.
inline void frame_weights(const float* fractions, float* weights, std::size_t frames) {
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    Lanes4 powers[kTaps];
    powers[1] = load(fractions + f);
    for (std::size_t p = 2; p < kTaps; ++p) powers[p] = powers[p / 2] * powers[p - p / 2];
    Lanes4 rows[kTaps];  // rows[k]: the weight of point k in each of the four frames
    for (std::size_t k = 0; k < kTaps; ++k) {
      Lanes4 w = Lanes4{} + kColumns[0][k];
      for (std::size_t p = 1; p < kTaps; ++p) w += kColumns[p][k] * powers[p];
      rows[k] = w;
    }
    // Points 4h .. 4h+3 of the four frames: a and b hold points 4h, 4h+1 of frames 0, 1 and of
    // frames 2, 3, interleaved; c and d the same for points 4h+2, 4h+3.
    for (std::size_t h = 0; h < 2; ++h) {
      const Lanes4* r = rows + 4 * h;
      const Lanes4 a = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
      const Lanes4 b = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
      const Lanes4 c = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
      const Lanes4 d = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
      float* out = weights + kTaps * f + 4 * h;
      store(out, __builtin_shufflevector(a, c, 0, 1, 4, 5));
      store(out + kTaps, __builtin_shufflevector(a, c, 2, 3, 6, 7));
      store(out + 2 * kTaps, __builtin_shufflevector(b, d, 0, 1, 4, 5));
      store(out + 3 * kTaps, __builtin_shufflevector(b, d, 2, 3, 6, 7));
    }
  }
  frame_weights_one_by_one(fractions + f, weights + kTaps * f, frames - f);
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
