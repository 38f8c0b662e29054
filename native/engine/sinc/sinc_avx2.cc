// The fused band-limited loops for x86-64 CPUs with AVX2 and FMA (this file only is compiled
// with -mavx2 -mfma; called only after the CPU check in sinc_fused()). The order of
// sinc_routines.h in explicit intrinsics, operation for operation as sinc_neon.cc, so that both
// builds round every value the same way. Nothing from the standard library's templates or
// inline functions: a copy built here could be the one the linker keeps for baseline callers.
#include <immintrin.h>

#include <cstddef>

#include "engine/sinc/sinc_routines.h"

namespace {

inline float reduce(__m256 a0, __m256 a1, __m256 a2, __m256 a3) {
  const __m256 s = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
  const __m128 r4 = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  const __m128 r2 = _mm_add_ps(r4, _mm_movehl_ps(r4, r4));
  return _mm_cvtss_f32(_mm_add_ss(r2, _mm_shuffle_ps(r2, r2, 1)));
}

// Four independent chains: the multiply-adds of one chain wait on each other, four keep the
// FMA units busy while the loads stream.
inline float dot(const float* x, const float* c, std::size_t taps) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
  const std::size_t blocks = taps / 8;
  std::size_t b = 0;
  for (; b + 4 <= blocks; b += 4) {
    const float* xb = x + b * 8;
    const float* cb = c + b * 8;
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(xb), _mm256_load_ps(cb), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(xb + 8), _mm256_load_ps(cb + 8), a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(xb + 16), _mm256_load_ps(cb + 16), a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(xb + 24), _mm256_load_ps(cb + 24), a3);
  }
  if (b < blocks) a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + b * 8), _mm256_load_ps(c + b * 8), a0), ++b;
  if (b < blocks) a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + b * 8), _mm256_load_ps(c + b * 8), a1), ++b;
  if (b < blocks) a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + b * 8), _mm256_load_ps(c + b * 8), a2);
  return reduce(a0, a1, a2, a3);
}

void channel_outputs(const float* buffer, const std::size_t* starts, const float* const* rows, std::size_t taps,
                     float* out, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) out[f] = dot(buffer + starts[f], rows[f], taps);
}

// One load of each coefficient vector for both channels: three loads per two multiply-adds
// instead of four.
void pair_outputs(const float* buffer0, const float* buffer1, const std::size_t* starts0, const std::size_t* starts1,
                  const float* const* rows, std::size_t taps, float* out0, float* out1, std::size_t frames) {
  const std::size_t blocks = taps / 8;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* x = buffer0 + starts0[f];
    const float* y = buffer1 + starts1[f];
    const float* c = rows[f];
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
    std::size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
      const std::size_t o = b * 8;
      __m256 c0 = _mm256_load_ps(c + o), c1 = _mm256_load_ps(c + o + 8);
      __m256 c2 = _mm256_load_ps(c + o + 16), c3 = _mm256_load_ps(c + o + 24);
      // In registers: folded into both multiply-adds as memory operands they would be loaded twice.
      __asm__("" : "+x"(c0), "+x"(c1), "+x"(c2), "+x"(c3));
      a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + o), c0, a0);
      b0 = _mm256_fmadd_ps(_mm256_loadu_ps(y + o), c0, b0);
      a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + o + 8), c1, a1);
      b1 = _mm256_fmadd_ps(_mm256_loadu_ps(y + o + 8), c1, b1);
      a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + o + 16), c2, a2);
      b2 = _mm256_fmadd_ps(_mm256_loadu_ps(y + o + 16), c2, b2);
      a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + o + 24), c3, a3);
      b3 = _mm256_fmadd_ps(_mm256_loadu_ps(y + o + 24), c3, b3);
    }
    if (b < blocks) {
      const __m256 k = _mm256_load_ps(c + b * 8);
      a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + b * 8), k, a0);
      b0 = _mm256_fmadd_ps(_mm256_loadu_ps(y + b * 8), k, b0);
      ++b;
    }
    if (b < blocks) {
      const __m256 k = _mm256_load_ps(c + b * 8);
      a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + b * 8), k, a1);
      b1 = _mm256_fmadd_ps(_mm256_loadu_ps(y + b * 8), k, b1);
      ++b;
    }
    if (b < blocks) {
      const __m256 k = _mm256_load_ps(c + b * 8);
      a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + b * 8), k, a2);
      b2 = _mm256_fmadd_ps(_mm256_loadu_ps(y + b * 8), k, b2);
    }
    out0[f] = reduce(a0, a1, a2, a3);
    out1[f] = reduce(b0, b1, b2, b3);
  }
}

// N sums per row read (N = 4 or 8). Sixteen registers hold no 4N accumulators, so the row is
// read in four passes, pass i over blocks i, i + 4, ...: accumulator i of every sum, N
// registers beside the coefficients, each built in the order dot() builds it. Per block one row
// load serves N multiply-adds (nine loads per eight instead of twelve for two pairs).
template <int N>
void multi_outputs(const float* const* buffers, const std::size_t* starts, const float* const* rows, std::size_t taps,
                   float* const* outs, std::size_t frames) {
  const std::size_t blocks = taps / 8;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* x[N];
    for (int i = 0; i < N; ++i) x[i] = buffers[i] + starts[f];
    const float* c = rows[f];
    __m256 sums[4][N];
    for (std::size_t pass = 0; pass < 4; ++pass) {
      __m256 a[N];
      for (int i = 0; i < N; ++i) a[i] = _mm256_setzero_ps();
      for (std::size_t b = pass; b < blocks; b += 4) {
        const std::size_t o = b * 8;
        __m256 k = _mm256_load_ps(c + o);
        __asm__("" : "+x"(k));
        for (int i = 0; i < N; ++i) a[i] = _mm256_fmadd_ps(_mm256_loadu_ps(x[i] + o), k, a[i]);
      }
      for (int i = 0; i < N; ++i) sums[pass][i] = a[i];
    }
    for (int i = 0; i < N; ++i) outs[i][f] = reduce(sums[0][i], sums[1][i], sums[2][i], sums[3][i]);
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
    const __m256 x = _mm256_broadcast_ss(fractions + f);
    float* row = rows + f * taps;
    for (std::size_t m = 0; m < taps; m += 8) {
      __m256 v = _mm256_fmadd_ps(_mm256_load_ps(a + 3 * taps + m), x, _mm256_load_ps(a + 2 * taps + m));
      v = _mm256_fmadd_ps(v, x, _mm256_load_ps(a + taps + m));
      v = _mm256_fmadd_ps(v, x, _mm256_load_ps(a + m));
      _mm256_store_ps(row + m, v);
    }
  }
}

// Eight vectors of eight frames per pass: eight chains of multiply-adds in flight hide their
// latency, and each coefficient, broadcast once, serves all 64 frames.
void fir_outputs(const float* x, const float* row, std::size_t taps, float* out, std::size_t frames) {
  std::size_t k = 0;
  for (; k + 64 <= frames; k += 64) {
    __m256 a[8];
    for (int v = 0; v < 8; ++v) a[v] = _mm256_setzero_ps();
    for (std::size_t m = 0; m < taps; ++m) {
      const __m256 c = _mm256_broadcast_ss(row + m);
      for (int v = 0; v < 8; ++v) a[v] = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 8 * v + m), c, a[v]);
    }
    for (int v = 0; v < 8; ++v) _mm256_storeu_ps(out + k + 8 * v, a[v]);
  }
  for (; k + 8 <= frames; k += 8) {
    __m256 a = _mm256_setzero_ps();
    for (std::size_t m = 0; m < taps; ++m) a = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + m), _mm256_broadcast_ss(row + m), a);
    _mm256_storeu_ps(out + k, a);
  }
  for (; k < frames; ++k) {
    __m128 a = _mm_setzero_ps();
    for (std::size_t m = 0; m < taps; ++m) a = _mm_fmadd_ss(_mm_load_ss(x + k + m), _mm_load_ss(row + m), a);
    out[k] = _mm_cvtss_f32(a);
  }
}

}  // namespace

namespace ostrel::engine {

const SincRoutines* sinc_fused_build() {
  static constexpr SincRoutines routines{"avx2-fma", &channel_outputs, &pair_outputs, &quad_outputs, &octo_outputs, &cubic_rows, &fir_outputs};
  return &routines;
}

}  // namespace ostrel::engine
