// The fused band-limited loops for x86-64 CPUs with AVX-512 (this file only is compiled with
// -mavx512f -mavx2 -mfma; called only after the CPU check in sinc_wide()). The same bytes as
// sinc_avx2.cc with half the loads: a 16-lane register holds two of the eight-lane
// accumulators, (A0 | A1) and (A2 | A3), so that blocks 4j and 4j + 1 are one load and one
// multiply-add. A last odd block goes through the low half only: the high half adds 0 * 0,
// which leaves an accumulator as it is (accumulators start at +0 and, rounding to nearest,
// never become -0). The halves are added as sinc_avx2.cc adds A0 + A1 and A2 + A3.
// GCC 12's AVX-512 headers leave an operand of their casts and extracts uninitialised on
// purpose (the "undefined" vector) and then warn about it; clang has no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "engine/sinc/sinc_routines.h"

namespace ostrel::engine {
// The fused variant (sinc_avx2.cc), which every CPU with AVX-512 runs.
const SincRoutines* sinc_fused_build();
}  // namespace ostrel::engine

namespace {

constexpr __mmask16 kLow = 0x00FF;

inline __m256 halves(__m512 v) {
  const __m256 high = _mm512_castps512_ps256(_mm512_shuffle_f32x4(v, v, 0xEE));
  return _mm256_add_ps(_mm512_castps512_ps256(v), high);
}

inline float reduce(__m512 x, __m512 y) {
  const __m256 s = _mm256_add_ps(halves(x), halves(y));
  const __m128 r4 = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  const __m128 r2 = _mm_add_ps(r4, _mm_movehl_ps(r4, r4));
  return _mm_cvtss_f32(_mm_add_ss(r2, _mm_shuffle_ps(r2, r2, 1)));
}

inline float dot(const float* x, const float* c, std::size_t taps) {
  __m512 a01 = _mm512_setzero_ps(), a23 = _mm512_setzero_ps();
  const std::size_t blocks = taps / 8;
  std::size_t b = 0;
  for (; b + 4 <= blocks; b += 4) {
    a01 = _mm512_fmadd_ps(_mm512_loadu_ps(x + b * 8), _mm512_loadu_ps(c + b * 8), a01);
    a23 = _mm512_fmadd_ps(_mm512_loadu_ps(x + b * 8 + 16), _mm512_loadu_ps(c + b * 8 + 16), a23);
  }
  const std::size_t left = blocks - b;
  const float* xb = x + b * 8;
  const float* cb = c + b * 8;
  if (left >= 2) {
    a01 = _mm512_fmadd_ps(_mm512_loadu_ps(xb), _mm512_loadu_ps(cb), a01);
    if (left == 3) a23 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, xb + 16), _mm512_maskz_loadu_ps(kLow, cb + 16), a23);
  } else if (left == 1) {
    a01 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, xb), _mm512_maskz_loadu_ps(kLow, cb), a01);
  }
  return reduce(a01, a23);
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
    __m512 a01 = _mm512_setzero_ps(), a23 = _mm512_setzero_ps();
    __m512 b01 = _mm512_setzero_ps(), b23 = _mm512_setzero_ps();
    std::size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
      const std::size_t o = b * 8;
      __m512 k0 = _mm512_loadu_ps(c + o), k1 = _mm512_loadu_ps(c + o + 16);
      // In registers: folded into both multiply-adds as memory operands they would be loaded twice.
      __asm__("" : "+v"(k0), "+v"(k1));
      a01 = _mm512_fmadd_ps(_mm512_loadu_ps(x + o), k0, a01);
      b01 = _mm512_fmadd_ps(_mm512_loadu_ps(y + o), k0, b01);
      a23 = _mm512_fmadd_ps(_mm512_loadu_ps(x + o + 16), k1, a23);
      b23 = _mm512_fmadd_ps(_mm512_loadu_ps(y + o + 16), k1, b23);
    }
    const std::size_t left = blocks - b;
    const std::size_t o = b * 8;
    if (left >= 2) {
      const __m512 k0 = _mm512_loadu_ps(c + o);
      a01 = _mm512_fmadd_ps(_mm512_loadu_ps(x + o), k0, a01);
      b01 = _mm512_fmadd_ps(_mm512_loadu_ps(y + o), k0, b01);
      if (left == 3) {
        const __m512 k1 = _mm512_maskz_loadu_ps(kLow, c + o + 16);
        a23 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, x + o + 16), k1, a23);
        b23 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, y + o + 16), k1, b23);
      }
    } else if (left == 1) {
      const __m512 k0 = _mm512_maskz_loadu_ps(kLow, c + o);
      a01 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, x + o), k0, a01);
      b01 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, y + o), k0, b01);
    }
    out0[f] = reduce(a01, a23);
    out1[f] = reduce(b01, b23);
  }
}

// N sums per row read (N = 4 or 8): 2N accumulators and two coefficient vectors of the 32
// registers. Per 32 taps two row loads serve N sums: five loads per four multiply-adds for four
// sums, nine per eight for eight (six per four for two pairs).
template <int N>
void multi_outputs(const float* const* buffers, const std::size_t* starts, const float* const* rows, std::size_t taps,
                   float* const* outs, std::size_t frames) {
  const std::size_t blocks = taps / 8;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* x[N];
    for (int i = 0; i < N; ++i) x[i] = buffers[i] + starts[f];
    const float* c = rows[f];
    __m512 lo[N], hi[N];
    for (int i = 0; i < N; ++i) lo[i] = hi[i] = _mm512_setzero_ps();
    std::size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
      const std::size_t o = b * 8;
      __m512 k0 = _mm512_loadu_ps(c + o), k1 = _mm512_loadu_ps(c + o + 16);
      __asm__("" : "+v"(k0), "+v"(k1));
      for (int i = 0; i < N; ++i) {
        lo[i] = _mm512_fmadd_ps(_mm512_loadu_ps(x[i] + o), k0, lo[i]);
        hi[i] = _mm512_fmadd_ps(_mm512_loadu_ps(x[i] + o + 16), k1, hi[i]);
      }
    }
    const std::size_t left = blocks - b;
    const std::size_t o = b * 8;
    if (left >= 2) {
      const __m512 k0 = _mm512_loadu_ps(c + o);
      for (int i = 0; i < N; ++i) lo[i] = _mm512_fmadd_ps(_mm512_loadu_ps(x[i] + o), k0, lo[i]);
      if (left == 3) {
        const __m512 k1 = _mm512_maskz_loadu_ps(kLow, c + o + 16);
        for (int i = 0; i < N; ++i) hi[i] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, x[i] + o + 16), k1, hi[i]);
      }
    } else if (left == 1) {
      const __m512 k0 = _mm512_maskz_loadu_ps(kLow, c + o);
      for (int i = 0; i < N; ++i) lo[i] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(kLow, x[i] + o), k0, lo[i]);
    }
    for (int i = 0; i < N; ++i) outs[i][f] = reduce(lo[i], hi[i]);
  }
}

void quad_outputs(const float* const* buffers, const std::size_t* starts, const float* const* rows, std::size_t taps,
                  float* const* outs, std::size_t frames) {
  multi_outputs<4>(buffers, starts, rows, taps, outs, frames);
}

void octo_outputs(const float* const* buffers, const std::size_t* starts, const float* const* rows, std::size_t taps,
                  float* const* outs, std::size_t frames) {
  multi_outputs<8>(buffers, starts, rows, taps, outs, frames);
}

void cubic_rows(const float* const* blocks, const float* fractions, std::size_t taps, float* rows,
                std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float* a = blocks[f];
    float* row = rows + f * taps;
    const __m512 x = _mm512_set1_ps(fractions[f]);
    std::size_t m = 0;
    for (; m + 16 <= taps; m += 16) {
      __m512 v = _mm512_fmadd_ps(_mm512_loadu_ps(a + 3 * taps + m), x, _mm512_loadu_ps(a + 2 * taps + m));
      v = _mm512_fmadd_ps(v, x, _mm512_loadu_ps(a + taps + m));
      v = _mm512_fmadd_ps(v, x, _mm512_loadu_ps(a + m));
      _mm512_storeu_ps(row + m, v);
    }
    if (m < taps) {
      const __m256 x8 = _mm512_castps512_ps256(x);
      __m256 v = _mm256_fmadd_ps(_mm256_loadu_ps(a + 3 * taps + m), x8, _mm256_loadu_ps(a + 2 * taps + m));
      v = _mm256_fmadd_ps(v, x8, _mm256_loadu_ps(a + taps + m));
      v = _mm256_fmadd_ps(v, x8, _mm256_loadu_ps(a + m));
      _mm256_storeu_ps(row + m, v);
    }
  }
}

// Eight vectors of sixteen frames per pass, the rest by the fused variant's loop: every frame the
// same chain of multiply-adds as there.
void fir_outputs(const float* x, const float* row, std::size_t taps, float* out, std::size_t frames) {
  std::size_t k = 0;
  for (; k + 128 <= frames; k += 128) {
    __m512 a[8];
    for (int v = 0; v < 8; ++v) a[v] = _mm512_setzero_ps();
    for (std::size_t m = 0; m < taps; ++m) {
      const __m512 c = _mm512_set1_ps(row[m]);
      for (int v = 0; v < 8; ++v) a[v] = _mm512_fmadd_ps(_mm512_loadu_ps(x + k + 16 * v + m), c, a[v]);
    }
    for (int v = 0; v < 8; ++v) _mm512_storeu_ps(out + k + 16 * v, a[v]);
  }
  if (k < frames) ostrel::engine::sinc_fused_build()->fir_outputs(x + k, row, taps, out + k, frames - k);
}

}  // namespace

namespace ostrel::engine {

const SincRoutines* sinc_wide_build() {
  static constexpr SincRoutines routines{"avx512", &channel_outputs, &pair_outputs, &quad_outputs, &octo_outputs, &cubic_rows, &fir_outputs};
  return &routines;
}

}  // namespace ostrel::engine
