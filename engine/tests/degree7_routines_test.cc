// The degree-7 routines over whole runs against the one-frame kernel: every variant this CPU
// runs must give Degree7Kernel's results bit for bit, on frame counts placed around the vector
// widths.
#include "engine/degree7_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "engine/kernels.h"

namespace ostrel::engine {
namespace {

struct KernelRun {
  std::vector<float> buffer;
  std::vector<std::size_t> starts;
  std::vector<float> fractions;
};

// Windows that advance by 0, 1 or 2 samples per frame, as resampling ratios around 1 give,
// over a signal at full scale; fractions include 0 and values just below 1.
KernelRun random_run(std::size_t frames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  std::uniform_int_distribution<int> advance(0, 2);
  KernelRun run;
  std::size_t start = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    run.starts.push_back(start);
    start += static_cast<std::size_t>(advance(generator));
    const float t = f % 5 == 0 ? 0.0f : f % 7 == 0 ? 0.99999994f : fraction(generator);
    run.fractions.push_back(t);
  }
  run.buffer.resize(start + 8);
  for (auto& v : run.buffer) v = sample(generator);
  return run;
}

std::vector<float> outputs_of(const Degree7Routines& routines, const KernelRun& run) {
  const std::size_t frames = run.starts.size();
  // One spare element past the end on each side shows a write out of bounds.
  std::vector<float> weights(8 * frames);
  std::vector<float> out(frames + 2, 7.0f);
  routines.frame_weights(run.fractions.data(), weights.data(), frames);
  routines.channel_outputs(run.buffer.data(), run.starts.data(), weights.data(), out.data() + 1, frames);
  EXPECT_EQ(out.front(), 7.0f);
  EXPECT_EQ(out.back(), 7.0f);
  return {out.begin() + 1, out.end() - 1};
}

const std::size_t kFrameCounts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1023, 1024};

void expect_kernel_results(const Degree7Routines& routines) {
  for (const std::size_t frames : kFrameCounts) {
    const KernelRun run = random_run(frames, static_cast<unsigned>(frames) + 1);
    const std::vector<float> out = outputs_of(routines, run);
    for (std::size_t f = 0; f < frames; ++f) {
      const float expected = interpolate<Degree7Kernel>(run.buffer.data() + run.starts[f], run.fractions[f]);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[f]), std::bit_cast<std::uint32_t>(expected))
          << routines.name << ", " << frames << " frames, frame " << f;
    }
  }
}

TEST(Degree7RoutinesTest, PortableGivesTheKernelsResultsBitForBit) { expect_kernel_results(degree7_portable()); }

TEST(Degree7RoutinesTest, Avx2GivesTheKernelsResultsBitForBit) {
  const Degree7Routines* avx2 = degree7_avx2();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 variant on this build or CPU";
  expect_kernel_results(*avx2);
}

TEST(Degree7RoutinesTest, TheChosenVariantIsTheFastestThisCpuRuns) {
  const Degree7Routines* avx2 = degree7_avx2();
  EXPECT_EQ(&degree7_routines(), avx2 != nullptr ? avx2 : &degree7_portable());
}

}  // namespace
}  // namespace ostrel::engine
