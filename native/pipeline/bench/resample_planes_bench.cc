// resample_planes over 60 seconds of stereo audio, 44100 Hz to 48000 Hz, in input frames per
// second. The copy of the planes the call takes over is not timed.
#include <cstddef>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "pipeline/resample_planes.h"
#include "testing/whole_signal.h"

namespace {

constexpr std::size_t kInputRate = 44100;
constexpr std::size_t kSeconds = 60;
constexpr std::size_t kChannels = 2;

// The fixed seed gives the same samples on every run, so timings compare like with like; one
// generator runs on across the planes, so the channels differ.
ostrel::ChannelPlanes signal_planes(std::size_t frames) {
  std::mt19937 generator(1);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  ostrel::ChannelPlanes planes(kChannels, std::vector<float>(frames));
  for (auto& plane : planes) {
    for (auto& v : plane) v = sample(generator);
  }
  return planes;
}

void BM_ResamplePlanes44100To48000Stereo(benchmark::State& state) {
  // 44100 * 60 = 2,646,000 frames in each plane.
  const std::size_t frames = kInputRate * kSeconds;
  const ostrel::ChannelPlanes input = signal_planes(frames);
  for (auto _ : state) {
    state.PauseTiming();
    // The call consumes its planes, so each iteration needs a fresh copy of input.
    ostrel::ChannelPlanes planes = input;
    state.ResumeTiming();
    // The output is destroyed at the end of the iteration with the clock running, so freeing it is
    // timed too.
    ostrel::testing::ResampleOutput output = ostrel::testing::resample_planes(std::move(planes), 44100, 48000, kChannels);
    benchmark::DoNotOptimize(output.samples.data());
  }
  // A stereo frame counts once: 10 iterations give 26,460,000, not twice that.
  const auto processed = static_cast<double>(frames) * static_cast<double>(state.iterations());
  state.counters["frames_per_second"] = benchmark::Counter(processed, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<std::int64_t>(processed));
}

BENCHMARK(BM_ResamplePlanes44100To48000Stereo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
