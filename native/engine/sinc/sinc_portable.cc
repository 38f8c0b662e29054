// The portable band-limited loops, and the choice between the variants. Written as eight-lane
// arrays so that the compiler vectorises them in the order sinc_routines.h gives.
#include <cstddef>

#include "engine/cpu_features.h"
#include "engine/sinc/sinc_routines.h"

namespace ostrel::engine {
namespace {

constexpr std::size_t kLanes = 8;

// Adds in the same order as the NEON reduce(); regrouping the terms would change the rounding.
inline float reduce(float (&acc)[4][kLanes]) {
  float s[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) s[i] = (acc[0][i] + acc[1][i]) + (acc[2][i] + acc[3][i]);
  float r4[4];
  for (std::size_t i = 0; i < 4; ++i) r4[i] = s[i] + s[i + 4];
  const float r0 = r4[0] + r4[2];
  const float r1 = r4[1] + r4[3];
  return r0 + r1;
}

// taps must be a multiple of kLanes: the last block is read whole, so any other count would read
// past the row. Block b adds into accumulator b % 4.
inline float dot(const float* x, const float* c, std::size_t taps) {
  float acc[4][kLanes] = {};
  for (std::size_t b = 0; b * kLanes < taps; ++b) {
    float* a = acc[b % 4];
    const float* xb = x + b * kLanes;
    const float* cb = c + b * kLanes;
    // Written as a multiply and then an add, so the last bits may differ from those of the fused
    // builds.
    for (std::size_t i = 0; i < kLanes; ++i) a[i] += xb[i] * cb[i];
  }
  return reduce(acc);
}

void channel_outputs(const float* buffer, const std::size_t* starts, const float* const* rows, std::size_t taps,
                     float* out, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) out[f] = dot(buffer + starts[f], rows[f], taps);
}

// Each channel is a separate dot() over the same row, so pairing changes no result here.
void pair_outputs(const float* buffer0, const float* buffer1, const std::size_t* starts0, const std::size_t* starts1,
                  const float* const* rows, std::size_t taps, float* out0, float* out1, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    out0[f] = dot(buffer0 + starts0[f], rows[f], taps);
    out1[f] = dot(buffer1 + starts1[f], rows[f], taps);
  }
}

void quad_outputs(const float* const* buffers, const std::size_t* starts, const float* const* rows, std::size_t taps,
                  float* const* outs, std::size_t frames) {
  pair_outputs(buffers[0], buffers[1], starts, starts, rows, taps, outs[0], outs[1], frames);
  pair_outputs(buffers[2], buffers[3], starts, starts, rows, taps, outs[2], outs[3], frames);
}

// Row f starts at rows + f * taps. At fraction 0 the cubic reduces to a0, the segment's first
// node.
void cubic_rows(const float* const* blocks, const float* fractions, std::size_t taps, float* rows,
                std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float* a = blocks[f];
    const float x = fractions[f];
    float* row = rows + f * taps;
    for (std::size_t m = 0; m < taps; ++m) {
      row[m] = ((a[3 * taps + m] * x + a[2 * taps + m]) * x + a[taps + m]) * x + a[m];
    }
  }
}

void fir_outputs(const float* x, const float* row, std::size_t taps, float* out, std::size_t frames) {
  std::size_t k = 0;
  // Lane i holds frame k + i, and each frame adds its taps in order of m. With 20 frames, two
  // passes take 16 and the loop below the other 4.
  for (; k + kLanes <= frames; k += kLanes) {
    float acc[kLanes] = {};
    for (std::size_t m = 0; m < taps; ++m) {
      for (std::size_t i = 0; i < kLanes; ++i) acc[i] += x[k + i + m] * row[m];
    }
    for (std::size_t i = 0; i < kLanes; ++i) out[k + i] = acc[i];
  }
  for (; k < frames; ++k) {
    float acc = 0.0f;
    for (std::size_t m = 0; m < taps; ++m) acc += x[k + m] * row[m];
    out[k] = acc;
  }
}

}  // namespace

// Defined in the variants' own translation units.
const SincRoutines* sinc_fused_build();
// Called only under the AVX-512 macro below, so other builds link without a definition.
const SincRoutines* sinc_wide_build();

const SincRoutines& sinc_portable() {
  static constexpr SincRoutines routines{"portable", &channel_outputs, &pair_outputs, &quad_outputs, nullptr, &cubic_rows, &fir_outputs};
  return routines;
}

// Null means that this build or this CPU has no fused variant; callers must test before
// dereferencing.
const SincRoutines* sinc_fused() {
#if defined(__x86_64__) && defined(OSTREL_HAVE_AVX2_FMA_VARIANT)
  // The CPU is asked at run time, because a variant being compiled in does not mean that the
  // machine can execute its instructions.
  if (engine::cpu_runs_avx2_fma()) return sinc_fused_build();
  return nullptr;
#elif defined(__aarch64__) && defined(OSTREL_HAVE_NEON_VARIANT)
  // Every arm64 CPU has NEON and its fused multiply-add.
  return sinc_fused_build();
#else
  return nullptr;
#endif
}

// Null under the same terms as sinc_fused(); when the CPU check fails, control falls through to
// the final return.
const SincRoutines* sinc_wide() {
#if defined(__x86_64__) && defined(OSTREL_HAVE_AVX512_VARIANT)
  if (engine::cpu_runs_avx512f()) return sinc_wide_build();
#endif
  return nullptr;
}

const SincRoutines& sinc_routines() {
  // Tries the wide loops, then the fused, then the portable, which need no CPU check and so end
  // the chain. The static is initialised once, even with several threads calling, and later calls
  // return the same choice. SincResampler::create() comes here only when its caller passes no
  // routines.
  static const SincRoutines& chosen = sinc_wide() ? *sinc_wide() : sinc_fused() ? *sinc_fused() : sinc_portable();
  return chosen;
}

}  // namespace ostrel::engine
