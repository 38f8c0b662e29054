// The degree-7 engine at 44100 Hz to 48000 Hz: each routine of every variant this CPU runs over
// one run's 1024 frames (the weights alone, the walk over the positions with the weights, one
// channel's sums), and whole runs of the chosen variant in mono, stereo and eight channels.
// Rates are in output frames per second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/lagrange/degree7_routines.h"
#include "engine/lagrange/polynomial_resampler.h"
#include "testing/noise.h"

namespace ostrel::engine {
namespace {

using testing::noise;

constexpr std::size_t kChunk = 1024;
// Output rate over input rate, so one output frame advances 1 / kRatio = 0.91875 input frames.
constexpr double kRatio = 48000.0 / 44100.0;

// The windows and fractions of one run at kRatio.
struct RunFrames {
  std::vector<float> buffer = noise(kChunk + 64, 1);
  std::vector<std::size_t> starts;
  std::vector<float> fractions;

  // The position advances before it is used: the first frame lands at -9.08125, whose floor -10
  // gives start 3 and fraction 0.91875. The last lands at about 930.8, so its eight-point window
  // covers samples 943 to 950, inside the 1088 requested for the buffer.
  RunFrames() {
    double pos = -10.0;
    for (std::size_t f = 0; f < kChunk; ++f) {
      pos += 1.0 / kRatio;
      const double whole = std::floor(pos);
      // Adding 13 before the cast keeps the value non-negative, since the lowest floor here is
      // -10; a negative double has no defined conversion to std::size_t.
      starts.push_back(static_cast<std::size_t>(whole + 13.0));
      fractions.push_back(static_cast<float>(pos - whole));
    }
  }
};

// Call this after the timed loop, when iterations() holds the full count. kIsRate divides the
// total frames by the elapsed time.
void set_frame_rate(benchmark::State& state, std::size_t frames_per_iteration) {
  state.counters["frames_per_second"] = benchmark::Counter(
      static_cast<double>(frames_per_iteration) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameWeights(benchmark::State& state, const Degree7Routines* routines) {
  const RunFrames run;
  std::vector<float> weights(8 * kChunk);
  for (auto _ : state) {
    routines->frame_weights(run.fractions.data(), weights.data(), kChunk);
    // Exposing the pointer and then clobbering memory makes the compiler treat the weights as
    // read, so it can't drop the stores or the call's work.
    benchmark::DoNotOptimize(weights.data());
    benchmark::ClobberMemory();
  }
  set_frame_rate(state, kChunk);
}

void BM_WalkFrames(benchmark::State& state, const Degree7Routines* routines) {
  std::vector<std::size_t> starts(kChunk);
  std::vector<float> fractions(kChunk);
  std::vector<float> weights(8 * kChunk);
  // With a zero increment the step stays at 0.91875. Starts run from 3 to 943, below the last
  // permitted start of 1024, so the clamp is computed but never changes a value. The walk is
  // const, so each iteration repeats the same positions.
  const FrameWalk walk{-10.315, 1.0 / kRatio, 0.0, 13, static_cast<std::int64_t>(kChunk)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(routines->walk_frames(walk, starts.data(), fractions.data(), weights.data(), kChunk));
    benchmark::ClobberMemory();
  }
  set_frame_rate(state, kChunk);
}

void BM_ChannelOutputs(benchmark::State& state, const Degree7Routines* routines) {
  const RunFrames run;
  std::vector<float> weights(8 * kChunk);
  std::vector<float> out(kChunk);
  // Computed once outside the timed loop, so that only the sums are measured.
  routines->frame_weights(run.fractions.data(), weights.data(), kChunk);
  for (auto _ : state) {
    routines->channel_outputs(run.buffer.data(), run.starts.data(), weights.data(), out.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_frame_rate(state, kChunk);
}

// Whole runs of the chosen variant, fed from one long noise plane per channel.
void BM_RunChunk(benchmark::State& state) {
  const auto channels = static_cast<std::size_t>(state.range(0));
  auto created = PolynomialResampler::create(kRatio, 1.1, InterpolationOrder::Degree7, kChunk, channels);
  if (!created.ok()) {
    state.SkipWithError("no engine");
    return;
  }
  PolynomialResampler resampler = std::move(created.value());
  const std::size_t length = 64 * kChunk;
  std::vector<std::vector<float>> planes;
  for (std::size_t ch = 0; ch < channels; ++ch) planes.push_back(noise(length, static_cast<unsigned>(ch + 2)));
  std::vector<std::vector<float>> outputs(channels, std::vector<float>(kChunk));
  const std::vector<std::span<float>> out_views(outputs.begin(), outputs.end());
  std::vector<std::span<const float>> in_views(channels);
  std::size_t offset = 0;
  for (auto _ : state) {
    // Rewinds before a run would read past the plane's 65536 samples. The jump in the signal
    // doesn't matter here, as the output is not checked.
    if (offset + resampler.frames_needed() > length) offset = 0;
    for (std::size_t ch = 0; ch < channels; ++ch) {
      in_views[ch] = std::span<const float>(planes[ch]).subspan(offset, resampler.frames_needed());
    }
    auto counts = resampler.run_chunk(in_views, out_views);
    offset += counts.value().frames_consumed;
    benchmark::DoNotOptimize(outputs.data());
    benchmark::ClobberMemory();
  }
  // Counts 1024 frames per run whatever the channel count, so the rate falls as channels are
  // added.
  set_frame_rate(state, kChunk);
}

// Initialising this constant registers the benchmarks before main starts; its value is unused. The
// routine tables are static objects, so the registered pointers stay valid throughout.
const int kRegistered = [] {
  std::vector<const Degree7Routines*> variants{&degree7_portable()};
  if (const Degree7Routines* fused = degree7_fused()) variants.push_back(fused);
  for (const Degree7Routines* routines : variants) {
    benchmark::RegisterBenchmark((std::string("BM_FrameWeights/") + routines->name).c_str(), BM_FrameWeights, routines);
    benchmark::RegisterBenchmark((std::string("BM_WalkFrames/") + routines->name).c_str(), BM_WalkFrames, routines);
    benchmark::RegisterBenchmark((std::string("BM_ChannelOutputs/") + routines->name).c_str(), BM_ChannelOutputs,
                                 routines);
  }
  benchmark::RegisterBenchmark("BM_RunChunk", BM_RunChunk)->ArgName("channels")->Arg(1)->Arg(2)->Arg(8);
  return 0;
}();

}  // namespace
}  // namespace ostrel::engine

BENCHMARK_MAIN();
