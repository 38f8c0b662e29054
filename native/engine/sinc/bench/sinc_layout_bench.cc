// Probes of loop layouts the band-limited converter does not ship, beside the eight-sum loop it
// does, on the same work: eight row sums per row read (one channel over eight cycles), 176 taps,
// the 160-phase table of 44100 Hz to 48000 Hz, with AVX2 and FMA. They answer how fast the loop
// could go if the converter summed its rows another way (which would change its bytes):
// - shipped: the fused variant's octo_outputs (each sum in four accumulators, the row read in
//   four passes, since sixteen registers hold no 32 accumulators);
// - one chain: each sum in one accumulator, the blocks in order, all eight sums in one pass;
// - one chain, aligned: the same over windows that start on 8-frame boundaries, from rows
//   shifted into a zero-padded copy (one block more per row, unaligned row loads). The eight
//   sums share their alignment only when their cycles start a multiple of 8 frames apart, so
//   the sources here lie eight cycles (1176 frames) apart.
// Each probe checks its sums against the shipped loop before it is timed. Rate: row sums per
// second.
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/sinc/sinc_filter.h"
#include "engine/sinc/sinc_routines.h"
#include "testing/noise.h"

namespace ostrel::engine {
namespace {

using testing::noise;

constexpr std::size_t kFrames = 160;
constexpr std::size_t kTaps = 176;
constexpr std::size_t kPhases = 160;
constexpr std::size_t kStep = 147;
constexpr std::size_t kSums = 8;
// A padded row: eight zeros, the taps, eight zeros.
constexpr std::size_t kPadded = kTaps + 16;

bool runs_here() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

__attribute__((target("avx2,fma"))) float reduce(__m256 s) {
  const __m128 r4 = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  const __m128 r2 = _mm_add_ps(r4, _mm_movehl_ps(r4, r4));
  return _mm_cvtss_f32(_mm_add_ss(r2, _mm_shuffle_ps(r2, r2, 1)));
}

__attribute__((target("avx2,fma"))) void one_chain(const float* const* buffers, const std::size_t* starts,
                                                  const float* const* rows, float* const* outs) {
  for (std::size_t f = 0; f < kFrames; ++f) {
    const float* c = rows[f];
    __m256 a[kSums];
    for (auto& v : a) v = _mm256_setzero_ps();
    for (std::size_t o = 0; o < kTaps; o += 8) {
      __m256 k = _mm256_load_ps(c + o);
      __asm__("" : "+x"(k));
      for (std::size_t i = 0; i < kSums; ++i) a[i] = _mm256_fmadd_ps(_mm256_loadu_ps(buffers[i] + starts[f] + o), k, a[i]);
    }
    for (std::size_t i = 0; i < kSums; ++i) outs[i][f] = reduce(a[i]);
  }
}

__attribute__((target("avx2,fma"))) void one_chain_aligned(const float* const* buffers, const std::size_t* starts,
                                                          const float* const* padded_rows, float* const* outs) {
  for (std::size_t f = 0; f < kFrames; ++f) {
    const std::size_t shift = starts[f] % 8;
    const float* c = padded_rows[f] + 8 - shift;
    __m256 a[kSums];
    for (auto& v : a) v = _mm256_setzero_ps();
    for (std::size_t o = 0; o < kTaps + 8; o += 8) {
      __m256 k = _mm256_loadu_ps(c + o);
      __asm__("" : "+x"(k));
      for (std::size_t i = 0; i < kSums; ++i) {
        a[i] = _mm256_fmadd_ps(_mm256_load_ps(buffers[i] + starts[f] - shift + o), k, a[i]);
      }
    }
    for (std::size_t i = 0; i < kSums; ++i) outs[i][f] = reduce(a[i]);
  }
}

// The table, its padded copy, one channel's input and the starts of one cycle; `spacing`
// frames between the eight sources.
struct Work {
  AlignedFloats table{kPhases * kTaps};
  AlignedFloats padded{kPhases * kPadded};
  AlignedFloats input;
  std::vector<std::size_t> starts;
  std::vector<const float*> rows;
  std::vector<const float*> padded_rows;
  const float* sources[kSums];
  std::vector<std::vector<float>> out = std::vector<std::vector<float>>(kSums, std::vector<float>(kFrames));
  float* sinks[kSums];

  explicit Work(std::size_t spacing) : input(kSums * spacing + kStep + kTaps + 16) {
    const std::vector<float> values = noise(table.size(), 3);
    for (std::size_t p = 0; p < kPhases; ++p) {
      for (std::size_t m = 0; m < kTaps; ++m) {
        table.data()[p * kTaps + m] = values[p * kTaps + m];
        padded.data()[p * kPadded + 8 + m] = values[p * kTaps + m];
      }
    }
    const std::vector<float> signal = noise(input.size(), 4);
    for (std::size_t i = 0; i < signal.size(); ++i) input.data()[i] = signal[i];
    std::uint64_t numerator = 0;
    for (std::size_t f = 0; f < kFrames; ++f, numerator += kStep) {
      starts.push_back(numerator / kPhases);
      rows.push_back(table.data() + (numerator % kPhases) * kTaps);
      padded_rows.push_back(padded.data() + (numerator % kPhases) * kPadded);
    }
    for (std::size_t i = 0; i < kSums; ++i) {
      sources[i] = input.data() + i * spacing;
      sinks[i] = out[i].data();
    }
  }

  void shipped(const SincRoutines& routines) {
    routines.octo_outputs(sources, starts.data(), rows.data(), kTaps, sinks, kFrames);
  }

  // Whether these sums are the shipped loop's to float rounding.
  bool agrees(const SincRoutines& routines) {
    const std::vector<std::vector<float>> mine = out;
    shipped(routines);
    for (std::size_t i = 0; i < kSums; ++i) {
      for (std::size_t f = 0; f < kFrames; ++f) {
        if (std::fabs(mine[i][f] - out[i][f]) > 1e-4f * (1.0f + std::fabs(out[i][f]))) return false;
      }
    }
    return true;
  }
};

void set_rate(benchmark::State& state) {
  state.counters["sums_per_second"] = benchmark::Counter(static_cast<double>(kFrames * kSums) *
                                                             static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}

template <class Run>
void probe(benchmark::State& state, std::size_t spacing, Run run) {
  const SincRoutines* routines = sinc_fused();
  if (!runs_here() || routines == nullptr) {
    state.SkipWithError("needs a CPU with AVX2 and FMA");
    return;
  }
  Work work(spacing);
  run(work, *routines);
  if (!work.agrees(*routines)) {
    state.SkipWithError("the probe's sums differ from the shipped loop's");
    return;
  }
  for (auto _ : state) {
    run(work, *routines);
    benchmark::DoNotOptimize(work.out[kSums - 1].data());
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void BM_Shipped(benchmark::State& state) {
  probe(state, kStep, [](Work& w, const SincRoutines& r) { w.shipped(r); });
}

void BM_OneChain(benchmark::State& state) {
  probe(state, kStep, [](Work& w, const SincRoutines&) { one_chain(w.sources, w.starts.data(), w.rows.data(), w.sinks); });
}

void BM_OneChainAligned(benchmark::State& state) {
  probe(state, 8 * kStep, [](Work& w, const SincRoutines&) {
    one_chain_aligned(w.sources, w.starts.data(), w.padded_rows.data(), w.sinks);
  });
}

BENCHMARK(BM_Shipped);
BENCHMARK(BM_OneChain);
BENCHMARK(BM_OneChainAligned);

}  // namespace
}  // namespace ostrel::engine

BENCHMARK_MAIN();
