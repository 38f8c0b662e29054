// The fused band-limited loops for arm64: the order of sinc_routines.h in explicit NEON
// intrinsics, operation for operation as sinc_avx2.cc (each eight-lane vector there is a low
// and a high half here), so that both builds round every value the same way.
#include <arm_neon.h>

#include <cstddef>

#include "engine/sinc/sinc_routines.h"

namespace {

// Lanes 0 to 3 of an eight-lane sum sit in `low`, lanes 4 to 7 in `high`; reduce() relies on that
// placement.
struct Acc {
  float32x4_t low;
  float32x4_t high;
};

inline Acc zero() { return {vdupq_n_f32(0.0f), vdupq_n_f32(0.0f)}; }

// Each lane becomes a + x * c with a single rounding. The loads need no 16-byte alignment, which
// matters for x, since a window may begin at any frame of its buffer.
inline Acc fma8(Acc a, const float* x, const float* c) {
  return {vfmaq_f32(a.low, vld1q_f32(x), vld1q_f32(c)), vfmaq_f32(a.high, vld1q_f32(x + 4), vld1q_f32(c + 4))};
}

// Takes coefficients already in registers, so that pair_outputs() loads a row once for two
// channels.
inline Acc fma8(Acc a, const float* x, float32x4_t c_low, float32x4_t c_high) {
  return {vfmaq_f32(a.low, vld1q_f32(x), c_low), vfmaq_f32(a.high, vld1q_f32(x + 4), c_high)};
}

// Float sums depend on their order, so this tree is fixed: (a0 + a1) + (a2 + a3) in each lane,
// then lane i with i + 4, then 0 with 2 and 1 with 3, then the last two. The portable reduce()
// adds in the same order.
inline float reduce(Acc a0, Acc a1, Acc a2, Acc a3) {
  const float32x4_t s_low = vaddq_f32(vaddq_f32(a0.low, a1.low), vaddq_f32(a2.low, a3.low));
  const float32x4_t s_high = vaddq_f32(vaddq_f32(a0.high, a1.high), vaddq_f32(a2.high, a3.high));
  const float32x4_t r4 = vaddq_f32(s_low, s_high);
  const float32x2_t r2 = vadd_f32(vget_low_f32(r4), vget_high_f32(r4));
  return vget_lane_f32(r2, 0) + vget_lane_f32(r2, 1);
}

// taps must be a multiple of 8, as a remainder would be left out of the sum. Block b goes to
// accumulator b % 4.
inline float dot(const float* x, const float* c, std::size_t taps) {
  Acc a0 = zero(), a1 = zero(), a2 = zero(), a3 = zero();
  const std::size_t blocks = taps / 8;
  std::size_t b = 0;
  for (; b + 4 <= blocks; b += 4) {
    const std::size_t o = b * 8;
    a0 = fma8(a0, x + o, c + o);
    a1 = fma8(a1, x + o + 8, c + o + 8);
    a2 = fma8(a2, x + o + 16, c + o + 16);
    a3 = fma8(a3, x + o + 24, c + o + 24);
  }
  // b is a multiple of 4 here and at most three blocks remain, so they fall to a0, a1 and a2 in
  // turn. With 176 taps there are 22 blocks: five passes take 20, then a0 and a1 take one each.
  if (b < blocks) a0 = fma8(a0, x + b * 8, c + b * 8), ++b;
  if (b < blocks) a1 = fma8(a1, x + b * 8, c + b * 8), ++b;
  if (b < blocks) a2 = fma8(a2, x + b * 8, c + b * 8);
  return reduce(a0, a1, a2, a3);
}

void channel_outputs(const float* buffer, const std::size_t* starts, const float* const* rows, std::size_t taps,
                     float* out, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) out[f] = dot(buffer + starts[f], rows[f], taps);
}

void pair_outputs(const float* buffer0, const float* buffer1, const std::size_t* starts0, const std::size_t* starts1,
                  const float* const* rows, std::size_t taps, float* out0, float* out1, std::size_t frames) {
  const std::size_t blocks = taps / 8;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* x = buffer0 + starts0[f];
    const float* y = buffer1 + starts1[f];
    const float* c = rows[f];
    // `a` sums buffer0 and `d` buffer1. Blocks go to the accumulators as in dot(), so a channel
    // gets the same value in a pair as alone.
    Acc a[4] = {zero(), zero(), zero(), zero()};
    Acc d[4] = {zero(), zero(), zero(), zero()};
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t o = b * 8;
      const float32x4_t c_low = vld1q_f32(c + o);
      const float32x4_t c_high = vld1q_f32(c + o + 4);
      a[b % 4] = fma8(a[b % 4], x + o, c_low, c_high);
      d[b % 4] = fma8(d[b % 4], y + o, c_low, c_high);
    }
    out0[f] = reduce(a[0], a[1], a[2], a[3]);
    out1[f] = reduce(d[0], d[1], d[2], d[3]);
  }
}

void quad_outputs(const float* const* buffers, const std::size_t* starts, const float* const* rows, std::size_t taps,
                  float* const* outs, std::size_t frames) {
  pair_outputs(buffers[0], buffers[1], starts, starts, rows, taps, outs[0], outs[1], frames);
  pair_outputs(buffers[2], buffers[3], starts, starts, rows, taps, outs[2], outs[3], frames);
}

// Evaluates each frame's cubic by Horner's rule from a3 down to a0, the four rows lying `taps`
// floats apart in the block. Rows are written back to back, and taps must be a multiple of 4 or
// the last store would run past the row.
void cubic_rows(const float* const* blocks, const float* fractions, std::size_t taps, float* rows,
                std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float* a = blocks[f];
    const float32x4_t x = vdupq_n_f32(fractions[f]);
    float* row = rows + f * taps;
    for (std::size_t m = 0; m < taps; m += 4) {
      // vfmaq_f32(acc, p, q) is acc + p * q.
      float32x4_t v = vfmaq_f32(vld1q_f32(a + 2 * taps + m), vld1q_f32(a + 3 * taps + m), x);
      v = vfmaq_f32(vld1q_f32(a + taps + m), v, x);
      v = vfmaq_f32(vld1q_f32(a + m), v, x);
      vst1q_f32(row + m, v);
    }
  }
}

// Eight vectors of four frames per pass, as the eight-lane loops' halves; every frame one chain
// of fused multiply-adds, as in sinc_avx2.cc.
void fir_outputs(const float* x, const float* row, std::size_t taps, float* out, std::size_t frames) {
  // The vectors run across output frames, not taps, so no lanes need adding up at the end. One row
  // serves all frames, and x must hold frames + taps - 1 floats.
  std::size_t k = 0;
  for (; k + 32 <= frames; k += 32) {
    float32x4_t a[8];
    for (int v = 0; v < 8; ++v) a[v] = vdupq_n_f32(0.0f);
    for (std::size_t m = 0; m < taps; ++m) {
      const float32x4_t c = vdupq_n_f32(row[m]);
      for (int v = 0; v < 8; ++v) a[v] = vfmaq_f32(a[v], vld1q_f32(x + k + 4 * v + m), c);
    }
    for (int v = 0; v < 8; ++v) vst1q_f32(out + k + 4 * v, a[v]);
  }
  // With 45 frames, the loop above takes 32, this one 12 and the last loop 1.
  for (; k + 4 <= frames; k += 4) {
    float32x4_t a = vdupq_n_f32(0.0f);
    for (std::size_t m = 0; m < taps; ++m) a = vfmaq_f32(a, vld1q_f32(x + k + m), vdupq_n_f32(row[m]));
    vst1q_f32(out + k, a);
  }
  for (; k < frames; ++k) {
    // A full vector for one frame keeps the multiply-add fused, so the frame rounds as it would in
    // the wider loops; the lanes are all equal and lane 0 is read.
    float32x4_t a = vdupq_n_f32(0.0f);
    for (std::size_t m = 0; m < taps; ++m) a = vfmaq_f32(a, vdupq_n_f32(x[k + m]), vdupq_n_f32(row[m]));
    out[k] = vgetq_lane_f32(a, 0);
  }
}

}  // namespace

namespace ostrel::engine {

// The null entry is the eight-sum routine: SincResampler tests it and uses quad_outputs instead.
const SincRoutines* sinc_fused_build() {
  static constexpr SincRoutines routines{"neon", &channel_outputs, &pair_outputs, &quad_outputs, nullptr, &cubic_rows, &fir_outputs};
  return &routines;
}

}  // namespace ostrel::engine
