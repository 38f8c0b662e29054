// The band-limited converter's inner loops, in the variants this build has:
// - portable: plain multiplies and adds (SSE2 on baseline x86-64, the compiler's vectors
//   elsewhere);
// - fused: AVX2 and FMA on x86-64 CPUs that have both, NEON on arm64. Both perform the same
//   fused operations in the same order, so x86-64 and arm64 give the same bytes;
// - wide: AVX-512 on x86-64 CPUs that have it, the fused variant's bytes from half the loads.
// Every variant sums a row the same way (only the portable one rounds each product apart):
// taps in blocks of 8, block b into accumulator b % 4 (eight lanes each, from zero), then
// (A0 + A1) + (A2 + A3), then lanes i + (i + 4), then i + (i + 2), then lane 0 + lane 1.
// The variant is chosen once, the first time it is asked for.
#pragma once

#include <cstddef>

namespace ostrel::engine {

struct SincRoutines {
  const char* name;
  // out[f] = sum over m < taps of buffer[starts[f] + m] * rows[f][m]; taps a multiple of 8.
  void (*channel_outputs)(const float* buffer, const std::size_t* starts, const float* const* rows,
                          std::size_t taps, float* out, std::size_t frames);
  // Two row sums per row read, each as channel_outputs gives it: out0[f] from buffer0 at
  // starts0[f] and out1[f] from buffer1 at starts1[f], both with rows[f]. Serves two channels
  // (same starts) and two frames of one phase (same buffer).
  void (*pair_outputs)(const float* buffer0, const float* buffer1, const std::size_t* starts0,
                       const std::size_t* starts1, const float* const* rows, std::size_t taps, float* out0,
                       float* out1, std::size_t frames);
  // Four row sums per row read, outs[i][f] from buffers[i] at starts[f] with rows[f], each as
  // channel_outputs gives it: two channels over two cycles, or one channel over four. The wide
  // variant holds all their accumulators at once, the fused x86-64 one reads the row in four
  // passes (one accumulator of each sum per pass); the others run two pairs.
  void (*quad_outputs)(const float* const* buffers, const std::size_t* starts, const float* const* rows,
                       std::size_t taps, float* const* outs, std::size_t frames);
  // Eight row sums per row read, as quad_outputs gives four: two channels over four cycles, or
  // one over eight. The wide variant (16 accumulators) and the fused x86-64 one (in four passes);
  // nullptr in the others.
  void (*octo_outputs)(const float* const* buffers, const std::size_t* starts, const float* const* rows,
                       std::size_t taps, float* const* outs, std::size_t frames);
  // Row f (at rows + f * taps) = ((a3 x + a2) x + a1) x + a0, x = fractions[f], from the four
  // rows a0..a3 of blocks[f] (each taps long, one after the other).
  void (*cubic_rows)(const float* const* blocks, const float* fractions, std::size_t taps, float* rows,
                     std::size_t frames);
  // One row for every frame, the frames one input frame apart (the 2:1 stages' filter):
  // out[k] = sum over m < taps, m rising, of x[k + m] * row[m], each sum one accumulator from
  // zero, frames in the vector lanes (the fused variants fuse each multiply-add, the portable
  // one rounds each product apart); any taps and frames.
  void (*fir_outputs)(const float* x, const float* row, std::size_t taps, float* out, std::size_t frames);
};

const SincRoutines& sinc_portable();
// The fused variant when this build has one and the CPU runs it, else nullptr.
const SincRoutines* sinc_fused();
// The wide variant when this build has one and the CPU runs it, else nullptr.
const SincRoutines* sinc_wide();
// The fastest variant this CPU runs.
const SincRoutines& sinc_routines();

}  // namespace ostrel::engine
