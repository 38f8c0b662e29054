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

// The weights of Degree7Kernel's table by rows, kRows[k][p] = c[k][p], for the frame-parallel form.
constexpr float kRows[kTaps][kTaps] = {
    {0, -48, 28, 56, -35, -7, 7, -1},
    {0, 504, -378, -497, 420, -14, -42, 7},
    {0, -3024, 3780, 336, -1365, 189, 105, -21},
    {5040, -1260, -6860, 1715, 1960, -490, -140, 35},
    {0, 5040, 3780, -3080, -1365, 595, 105, -35},
    {0, -1512, -378, 1869, 420, -378, -42, 21},
    {0, 336, 28, -448, -35, 119, 7, -7},
    {0, -36, 0, 49, 0, -14, 0, 1},
};

// As frame_weights, for eight frames at a time with one frame per lane: the powers take one
// product per power for eight frames instead of one per frame, and no lane needs a broadcast
// power, at the price of a transpose to one frame per vector. Each lane performs
// frame_weights' operations in its order, so the weights are the same bit for bit. Meant for
// eight-lane hardware (AVX2).
inline void frame_weights_by_eight(const float* fractions, float* weights, std::size_t frames) {
  std::size_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    Lanes8 powers[kTaps];
    std::memcpy(&powers[1], fractions + f, sizeof(Lanes8));
    for (std::size_t p = 2; p < kTaps; ++p) powers[p] = powers[p / 2] * powers[p - p / 2];
    Lanes8 rows[kTaps];  // rows[k]: the weight of point k in each of the eight frames
    for (std::size_t k = 0; k < kTaps; ++k) {
      Lanes8 w = Lanes8{} + kRows[k][0];
      for (std::size_t p = 1; p < kTaps; ++p) w += kRows[k][p] * powers[p];
      rows[k] = w;
    }
    // 8x8 transpose: pairs, then quads within each 128-bit half, then the halves.
    const Lanes8 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes8 t1 = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes8 t2 = __builtin_shufflevector(rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes8 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes8 t4 = __builtin_shufflevector(rows[4], rows[5], 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes8 t5 = __builtin_shufflevector(rows[4], rows[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes8 t6 = __builtin_shufflevector(rows[6], rows[7], 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes8 t7 = __builtin_shufflevector(rows[6], rows[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes8 u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const Lanes8 u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const Lanes8 u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const Lanes8 u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const Lanes8 u4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const Lanes8 u5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const Lanes8 u6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const Lanes8 u7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    const Lanes8 frame_rows[kTaps] = {
        __builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11), __builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11),
        __builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11), __builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11),
        __builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15), __builtin_shufflevector(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15),
        __builtin_shufflevector(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15), __builtin_shufflevector(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15),
    };
    std::memcpy(weights + kTaps * f, frame_rows, sizeof frame_rows);
  }
  frame_weights(fractions + f, weights + kTaps * f, frames - f);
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
