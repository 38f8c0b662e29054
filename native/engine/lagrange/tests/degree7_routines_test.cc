// The degree-7 routines over whole runs against the one-frame kernel, on frame counts placed
// around the vector widths: every variant this CPU runs gives its one-frame form bit for bit
// (the portable one Degree7Kernel's weigh and evaluate, the fused one fused_weigh and
// fused_evaluate, whose std::fma stands for the other machine's build), stays within a few
// units in the last place of the exact value, and walks the positions of walk_positions.
#include "engine/lagrange/degree7_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lagrange/frame_walk.h"
#include "engine/lagrange/kernels.h"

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

// The polynomial through the window at t, in double precision.
double exact_value(const float* y, float t) {
  double value = 0.0;
  for (int j = 0; j < 8; ++j) {
    double basis = 1.0;
    for (int m = 0; m < 8; ++m) {
      if (m != j) basis *= (static_cast<double>(t) - (m - 3)) / (j - m);
    }
    value += basis * static_cast<double>(y[j]);
  }
  return value;
}

// Units in the last place of the window's largest sample. The weights' rounding errors are
// absolute, of the order of their largest terms, so near a zero of the polynomial the error is
// many units of the result's own last place, but only a few of the samples'.
double window_ulp(const float* y) {
  float peak = 0.0f;
  for (int k = 0; k < 8; ++k) peak = std::max(peak, std::fabs(y[k]));
  int exponent = 0;
  std::frexp(peak, &exponent);
  return std::ldexp(1.0, exponent - 24);
}

// Both one-frame forms stay within this on random windows; the fused one within about six.
constexpr double kMaxUlp = 8.0;

struct VariantCase {
  const char* name;
  const Degree7Routines* (*routines)();
  float (*one_frame)(const float* window, float t);
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class Degree7VariantTest : public ::testing::TestWithParam<VariantCase> {
 protected:
  void SetUp() override {
    if (GetParam().routines() == nullptr) GTEST_SKIP() << "no fused variant on this build or CPU";
  }

  static const Degree7Routines& routines() { return *GetParam().routines(); }
};

TEST_P(Degree7VariantTest, GivesItsOneFrameFormBitForBit) {
  for (const std::size_t frames : kFrameCounts) {
    const KernelRun run = random_run(frames, static_cast<unsigned>(frames) + 1);
    const std::vector<float> out = outputs_of(routines(), run);
    for (std::size_t f = 0; f < frames; ++f) {
      const float expected = GetParam().one_frame(run.buffer.data() + run.starts[f], run.fractions[f]);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[f]), std::bit_cast<std::uint32_t>(expected))
          << frames << " frames, frame " << f << ": " << out[f] << " against " << expected;
    }
  }
}

TEST_P(Degree7VariantTest, StaysWithinAFewUlpOfTheExactValue) {
  for (const std::size_t frames : kFrameCounts) {
    const KernelRun run = random_run(frames, static_cast<unsigned>(frames) + 100);
    const std::vector<float> out = outputs_of(routines(), run);
    for (std::size_t f = 0; f < frames; ++f) {
      const float* window = run.buffer.data() + run.starts[f];
      const double error = std::fabs(out[f] - exact_value(window, run.fractions[f]));
      ASSERT_LE(error, kMaxUlp * window_ulp(window)) << frames << " frames, frame " << f << ", t " << run.fractions[f];
    }
  }
}

// Walks as runs make them (window starts 13 elements after floor(pos), the last start below
// the end of the run's input), and the corners: positions on and just below whole numbers,
// negative ones, starts held at either end, a growing step, huge steps, and a buffer too long
// for the vector conversion of the starts.
struct WalkCase {
  const char* name;
  FrameWalk walk;
};

const WalkCase kWalks[] = {
    {"EqualRates", {-4.0, 1.0, 0.0, 13, 1038}},
    {"Up44100To48000", {-10.315, 44100.0 / 48000.0, 0.0, 13, 956}},
    {"Down48000To44100", {-10.0, 48000.0 / 44100.0, 0.0, 13, 1122}},
    {"QuarterSteps", {-10.0, 0.25, 0.0, 13, 270}},
    {"JustBelowWholeNumbers", {-5.0, 1.0 - 0x1p-40, 0.0, 13, 1038}},
    {"BeforeTheBuffer", {-30.0, 0.5, 0.0, 13, 540}},
    {"PastTheLastStart", {-10.0, 1.5, 0.0, 13, 40}},
    {"GrowingStep", {-10.0, 0.9, 1e-4, 13, 1100}},
    {"HugeSteps", {-10.0, 65535.0, 0.0, 13, 67108864}},
    {"HugeBuffer", {-10.0, 1.7, 0.0, 13, std::int64_t{1} << 60}},
};

TEST_P(Degree7VariantTest, WalksThePlainPositionsBitForBit) {
  for (const WalkCase& c : kWalks) {
    for (const std::size_t frames : kFrameCounts) {
      std::vector<std::size_t> starts(frames), expected_starts(frames);
      std::vector<float> fractions(frames), expected_fractions(frames);
      std::vector<float> weights(8 * frames), expected_weights(8 * frames);
      const double end = routines().walk_frames(c.walk, starts.data(), fractions.data(), weights.data(), frames);
      const double expected_end = walk_positions(c.walk, expected_starts.data(), expected_fractions.data(), frames);
      routines().frame_weights(expected_fractions.data(), expected_weights.data(), frames);
      SCOPED_TRACE(::testing::Message() << c.name << ", " << frames << " frames");
      ASSERT_EQ(std::bit_cast<std::uint64_t>(end), std::bit_cast<std::uint64_t>(expected_end));
      ASSERT_EQ(starts, expected_starts);
      for (std::size_t f = 0; f < frames; ++f) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fractions[f]), std::bit_cast<std::uint32_t>(expected_fractions[f]))
            << "frame " << f;
      }
      for (std::size_t i = 0; i < weights.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(weights[i]), std::bit_cast<std::uint32_t>(expected_weights[i]))
            << "weight " << i;
      }
    }
  }
}

// The plain walk itself, on a few frames worked out by hand.
TEST(FrameWalkTest, PlacesFramesOnFloorsAndFractions) {
  std::size_t starts[6];
  float fractions[6];
  const double end = walk_positions({-2.5, 0.75, 0.0, 13, 14}, starts, fractions, 6);
  // Positions -1.75, -1.0, -0.25, 0.5, 1.25, 2.0.
  EXPECT_EQ(end, 2.0);
  EXPECT_EQ(std::vector<std::size_t>(starts, starts + 6), (std::vector<std::size_t>{11, 12, 12, 13, 14, 14}));
  EXPECT_EQ(std::vector<float>(fractions, fractions + 6), (std::vector<float>{0.25f, 0.0f, 0.75f, 0.5f, 0.25f, 0.0f}));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Degree7VariantTest,
    ::testing::Values(VariantCase{"Portable", [] { return &degree7_portable(); }, &interpolate<Degree7Kernel>},
                    VariantCase{"Fused", &degree7_fused, &interpolate_degree7_fused}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

#if defined(__x86_64__)
// The CPU flags the fused x86-64 variant needs, as the kernel reports them.
bool cpu_has_avx2_and_fma() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line);
    bool avx2 = false;
    bool fma = false;
    for (std::string word; words >> word;) {
      avx2 = avx2 || word == "avx2";
      fma = fma || word == "fma";
    }
    return avx2 && fma;
  }
  return false;
}
#endif

// A misspelt build switch or CPU check would leave every machine on the portable variant
// without any other test noticing.
TEST(Degree7RoutinesTest, TheFusedVariantIsChosenWhereverTheCpuRunsIt) {
#if defined(__x86_64__)
  EXPECT_EQ(degree7_fused() != nullptr, cpu_has_avx2_and_fma());
#elif defined(__aarch64__)
  EXPECT_NE(degree7_fused(), nullptr);
#endif
  const Degree7Routines* fused = degree7_fused();
  EXPECT_EQ(&degree7_routines(), fused != nullptr ? fused : &degree7_portable());
}

}  // namespace
}  // namespace ostrel::engine
