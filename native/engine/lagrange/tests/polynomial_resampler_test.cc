// PolynomialResampler: construction and its derived sizes, the frames each run consumes and
// the positions it leaves, continuity against a whole-signal oracle, refused runs, the final
// chunk, and the frame count of the next run.
#include "engine/lagrange/polynomial_resampler.h"
#include "testing/noise.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::engine {

// Failed expectations show the error's text.
void PrintTo(const EngineRunError& error, std::ostream* os) { *os << error_text(error); }

namespace {

using testing::noise;

// Half of this, 512, is the largest ratio the setup tests expect to be accepted, and the frame
// counts in the tables below are worked out for it.
constexpr std::size_t kChunk = 1024;
constexpr double kMaxRelative = 1.1;

// Planar test data and the span views a run takes.
struct Planes {
  std::vector<std::vector<float>> data;

  Planes(std::size_t channels, std::size_t frames) : data(channels, std::vector<float>(frames, 0.0f)) {}

  // The views point into data, so they hold only while this object lives and its planes keep their
  // storage. Both ends are clamped per channel: an offset past the end gives an empty span, and
  // the default frame count means everything that is left.
  std::vector<std::span<const float>> inputs(std::size_t offset = 0, std::size_t frames = SIZE_MAX) const {
    std::vector<std::span<const float>> views;
    for (const auto& plane : data) {
      const std::size_t start = std::min(offset, plane.size());
      views.emplace_back(plane.data() + start, std::min(frames, plane.size() - start));
    }
    return views;
  }

  // Gives writable spans over whole planes; a run's results are then read back through data.
  std::vector<std::span<float>> outputs() {
    std::vector<std::span<float>> views;
    for (auto& plane : data) views.emplace_back(plane);
    return views;
  }
};

PolynomialResampler make_resampler(double ratio, std::size_t channels = 1,
                                   InterpolationOrder order = InterpolationOrder::Degree7) {
  auto created = PolynomialResampler::create(ratio, kMaxRelative, order, kChunk, channels);
  EXPECT_TRUE(created.ok());
  return std::move(created.value());
}

// ---- Construction --------------------------------------------------------------------------

struct DerivedCase {
  // The ratio is given as two 16-bit rates rather than a double, so the test forms it by the same
  // division for every case.
  const char* name;
  std::uint16_t rate_in;
  std::uint16_t rate_out;
  std::size_t frames_needed;
  std::size_t buffer_length;
  std::size_t delay_frames;
};

void PrintTo(const DerivedCase& c, std::ostream* os) { *os << c.name; }

class DerivedValuesTest : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(DerivedValuesTest, FollowFromTheRatio) {
  const DerivedCase& c = GetParam();
  // Converting before dividing keeps the fraction: 48000 / 44100 in integers would be 1.
  const double ratio = static_cast<double>(c.rate_out) / static_cast<double>(c.rate_in);
  PolynomialResampler resampler = make_resampler(ratio, 2);
  EXPECT_EQ(resampler.frames_needed(), c.frames_needed);
  EXPECT_EQ(resampler.channel_buffer_length(), c.buffer_length);
  EXPECT_EQ(resampler.delay_frames(), c.delay_frames);
  // The start does not depend on the ratio. It lies four input frames before the signal, and
  // ContinuityTest counts its positions from the same value.
  EXPECT_EQ(resampler.position(), -4.0);
}

// At this chunk size the expected frame counts equal 1024 / ratio rounded up, plus 6: 44100 to
// 48000 gives 940.8, so 941 + 6 = 947. The delays equal 4 * ratio truncated: 48000 to 44100 gives
// 3.675, so 3, and a ratio of 0.2 gives 0.8, so 0.
INSTANTIATE_TEST_SUITE_P(DriverRates, DerivedValuesTest,
                         ::testing::Values(DerivedCase{"Equal", 44100, 44100, 1030, 2179, 4},
                                         DerivedCase{"Up44100To48000", 44100, 48000, 947, 2004, 4},
                                         DerivedCase{"Down48000To44100", 48000, 44100, 1121, 2370, 3},
                                         DerivedCase{"Down48000To16000", 48000, 16000, 3078, 6479, 1},
                                         DerivedCase{"Double", 22050, 44100, 518, 1103, 8},
                                         DerivedCase{"Up8000To48000", 8000, 48000, 177, 387, 24},
                                         DerivedCase{"FifthDelayTruncatesToZero", 50000, 10000, 5126, 10780, 0},
                                         DerivedCase{"AtTheRatioLimit", 1, 512, 8, 32, 2048}),
                         [](const ::testing::TestParamInfo<DerivedCase>& info) { return std::string(info.param.name); });

struct SetupErrorCase {
  const char* name;
  double ratio;
  double max_relative;
  std::size_t chunk_frames;
  // Only says which alternative is expected. The values carried inside the error are checked
  // through text, so the table can leave this one default-constructed.
  EngineSetupError error;
  const char* text;
};

void PrintTo(const SetupErrorCase& c, std::ostream* os) { *os << c.name; }

class SetupErrorTest : public ::testing::TestWithParam<SetupErrorCase> {};

TEST_P(SetupErrorTest, RefusesConstruction) {
  const SetupErrorCase& c = GetParam();
  auto created = PolynomialResampler::create(c.ratio, c.max_relative, InterpolationOrder::Degree7, c.chunk_frames, 2);
  ASSERT_FALSE(created.ok());
  // Compares the alternative alone, as the expected error carries no ratio or limit; the text
  // comparison below covers those.
  EXPECT_EQ(created.error().index(), c.error.index());
  EXPECT_EQ(error_text(created.error()), c.text);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The order of the checks is part of what is tested: with both arguments bad, the ratio is
// reported. NaN has to come back as RatioTooLarge, so a first check written as a negated "ratio >
// 0" would change the reported error. The odd chunk shows that the limit is halved as a real
// number: 1025 gives 512.5, not 512.
INSTANTIATE_TEST_SUITE_P(
    Refused, SetupErrorTest,
    ::testing::Values(
        SetupErrorCase{"ZeroRatio", 0.0, kMaxRelative, kChunk, BadRatio{},
                       "Invalid resample_ratio provided: 0. resample_ratio must be > 0"},
        SetupErrorCase{"NegativeRatio", -1.5, kMaxRelative, kChunk, BadRatio{},
                       "Invalid resample_ratio provided: -1.5. resample_ratio must be > 0"},
        SetupErrorCase{"RatioAboveHalfTheChunk", 1000.0, kMaxRelative, kChunk, RatioTooLarge{},
                       "Invalid resample_ratio provided: 1000. resample_ratio must be <= 512"},
        SetupErrorCase{"RatioJustAboveTheLimit", 512.0000000001, kMaxRelative, kChunk, RatioTooLarge{},
                       "Invalid resample_ratio provided: 512.0000000001. resample_ratio must be <= 512"},
        SetupErrorCase{"NaNRatio", kNaN, kMaxRelative, kChunk, RatioTooLarge{},
                       "Invalid resample_ratio provided: NaN. resample_ratio must be <= 512"},
        SetupErrorCase{"InfiniteRatio", kInf, kMaxRelative, kChunk, RatioTooLarge{},
                       "Invalid resample_ratio provided: inf. resample_ratio must be <= 512"},
        SetupErrorCase{"OddChunkLimit", 513.0, kMaxRelative, 1025, RatioTooLarge{},
                       "Invalid resample_ratio provided: 513. resample_ratio must be <= 512.5"},
        SetupErrorCase{"MaxRelativeBelowOne", 1.0, 0.5, kChunk, BadMaxRelativeRatio{},
                       "Invalid max_resample_ratio_relative provided: 0.5. max_resample_ratio_relative must be >= 1"},
        SetupErrorCase{"MaxRelativeNaN", 1.0, kNaN, kChunk, BadMaxRelativeRatio{},
                       "Invalid max_resample_ratio_relative provided: NaN. max_resample_ratio_relative must be >= 1"},
        SetupErrorCase{"RatioIsCheckedFirst", 0.0, 0.5, kChunk, BadRatio{},
                       "Invalid resample_ratio provided: 0. resample_ratio must be > 0"}),
    [](const ::testing::TestParamInfo<SetupErrorCase>& info) { return std::string(info.param.name); });

// ---- Frames per run and positions ----------------------------------------------------------

struct RunSequenceCase {
  // The length of frames_consumed sets how many runs are made. The positions may be fewer, in
  // which case the later runs are checked by their counts alone.
  const char* name;
  double ratio;
  std::vector<std::size_t> frames_consumed;
  std::vector<double> positions;  // after each run; empty when not checked
};

void PrintTo(const RunSequenceCase& c, std::ostream* os) { *os << c.name; }

class RunSequenceTest : public ::testing::TestWithParam<RunSequenceCase> {};

TEST_P(RunSequenceTest, ConsumesAndAdvancesAsExpected) {
  const RunSequenceCase& c = GetParam();
  PolynomialResampler resampler = make_resampler(c.ratio);
  // Long enough for every sequence in the table; the longest, Third, consumes 3078 + 3 * 3072 =
  // 12294 frames.
  Planes input(1, 20000);
  input.data[0] = noise(20000, 1);
  Planes output(1, kChunk);
  std::size_t offset = 0;
  for (std::size_t run = 0; run < c.frames_consumed.size(); ++run) {
    EXPECT_EQ(resampler.frames_needed(), c.frames_consumed[run]) << "run " << run;
    // The run is offered all the remaining input, not just the frames it needs, so it must take
    // exactly frames_needed() and leave the rest for the next run.
    auto counts = resampler.run_chunk(input.inputs(offset), output.outputs());
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value(), (RunCounts{c.frames_consumed[run], kChunk})) << "run " << run;
    if (run < c.positions.size()) {
      // The tables give positions to six decimals, so the bound has to cover their rounding:
      // -10.666667 is about 3.3e-7 away from -32/3.
      EXPECT_NEAR(resampler.position(), c.positions[run], 5e-7) << "run " << run;
    }
    // Advancing by the consumed count hands the next run the frame right after the last one taken;
    // any other step would repeat or drop input.
    offset += counts.value().frames_consumed;
  }
}

// A run moves the position by 1024 / ratio and then back by the frames consumed. At ratio 1 the
// first run gives -4 + 1024 - 1030 = -10, and later ones stay there with 1024 - 1024. At ratio 3
// the step is 341.333: -4 + 341.333 - 348 = -10.667, then -10.333, then -10. From -10 the next run
// needs 342 frames instead of 341, and the cycle starts again.
INSTANTIATE_TEST_SUITE_P(
    Ratios, RunSequenceTest,
    ::testing::Values(RunSequenceCase{"One", 1.0, {1030, 1024, 1024, 1024}, {-10.0, -10.0, -10.0, -10.0}},
                    RunSequenceCase{"Two", 2.0, {518, 512, 512, 512}, {}},
                    RunSequenceCase{"Three",
                                    3.0,
                                    {348, 341, 341, 342, 341},
                                    {-10.666667, -10.333333, -10.0, -10.666667}},
                    RunSequenceCase{"Third", 0.3333333333333333, {3078, 3072, 3072, 3072}, {}}),
    [](const ::testing::TestParamInfo<RunSequenceCase>& info) { return std::string(info.param.name); });

// ---- Continuity ----------------------------------------------------------------------------

double oracle_at(const std::vector<float>& signal, std::size_t points, std::size_t points_before, double x) {
  // Rounding down rather than towards zero keeps t in [0, 1) before the signal too: x = -2.5 gives
  // whole = -3 and t = 0.5, and an eight-point window with three points before then covers nodes
  // -6 to 1.
  const double whole = std::floor(x);
  const double t = x - whole;
  double value = 0.0;
  for (std::size_t j = 0; j < points; ++j) {
    const auto node = static_cast<std::int64_t>(whole) + static_cast<std::int64_t>(j) -
                      static_cast<std::int64_t>(points_before);
    // Nodes before the signal read as silence, matching an engine that starts with empty history.
    // Past the end, at() throws, so a signal that is too short shows up as a failure and is not
    // read as zeros.
    const double y = node < 0 ? 0.0 : static_cast<double>(signal.at(static_cast<std::size_t>(node)));
    // The same product as in a table of nodes from -points_before, with t measured from whole.
    // Both differences are taken in signed or floating types, since j - m is negative for half of
    // the pairs.
    double basis = 1.0;
    for (std::size_t m = 0; m < points; ++m) {
      if (m == j) continue;
      basis *= (t - (static_cast<double>(m) - static_cast<double>(points_before))) /
               static_cast<double>(static_cast<std::int64_t>(j) - static_cast<std::int64_t>(m));
    }
    value += basis * y;
  }
  return value;
}

// The points and points_before have to match the order, because the oracle rebuilds the window
// from them: 8 and 3 for Degree7, down to 1 and 0 for Degree0.
struct ContinuityCase {
  const char* name;
  double ratio;
  InterpolationOrder order;
  std::size_t points;
  std::size_t points_before;
};

void PrintTo(const ContinuityCase& c, std::ostream* os) { *os << c.name; }

class ContinuityTest : public ::testing::TestWithParam<ContinuityCase> {};

// Output frame k of any run is the interpolation of the whole signal at -4 + (k + 1) / ratio:
// history, input placement and positions all carry over between runs.
TEST_P(ContinuityTest, EveryRunContinuesTheSignal) {
  const ContinuityCase& c = GetParam();
  constexpr std::size_t kChannels = 2;
  constexpr std::size_t kRuns = 5;
  PolynomialResampler resampler = make_resampler(c.ratio, kChannels, c.order);
  Planes input(kChannels, 0);
  // The 64 spare frames cover what the first run takes beyond its share and the reach of the last
  // windows. At ratio 1 there are 5184 frames and the five runs consume 1030 + 4 * 1024 = 5126; at
  // 512 there are 74 and they consume 8 + 4 * 2 = 16.
  const std::size_t frames = static_cast<std::size_t>(kRuns * kChunk / c.ratio) + 64;
  for (std::size_t ch = 0; ch < kChannels; ++ch) input.data[ch] = noise(frames, static_cast<unsigned>(ch + 3));
  Planes output(kChannels, kChunk);

  std::size_t offset = 0;
  for (std::size_t run = 0; run < kRuns; ++run) {
    auto counts = resampler.run_chunk(input.inputs(offset), output.outputs());
    ASSERT_TRUE(counts.ok());
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      for (std::size_t f = 0; f < kChunk; ++f) {
        // Counts output frames over all runs, so x is a position in the whole signal, while the
        // engine's own position is moved back after each run.
        const std::size_t k = run * kChunk + f;
        // The step is applied before a frame is produced, hence k + 1: at ratio 1 the first frame
        // lies at -3, not at -4.
        const double x = -4.0 + static_cast<double>(k + 1) / c.ratio;
        // The run sums its steps, the oracle multiplies: at a whole position the step kernel
        // may pick either neighbour.
        if (c.points == 1 && std::fabs(x - std::round(x)) < 1e-6) continue;
        // The bound covers single-precision weights and samples against a double-precision oracle.
        // The assertion ends the test at the first mismatch, as one lost or repeated input frame
        // would otherwise report nearly every later frame.
        ASSERT_NEAR(output.data[ch][f], oracle_at(input.data[ch], c.points, c.points_before, x), 2e-5)
            << "run " << run << ", channel " << ch << ", frame " << f;
      }
    }
    offset += counts.value().frames_consumed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RatiosAndOrders, ContinuityTest,
    ::testing::Values(ContinuityCase{"EqualDegree7", 1.0, InterpolationOrder::Degree7, 8, 3},
                    ContinuityCase{"Up44100To48000Degree7", 48000.0 / 44100.0, InterpolationOrder::Degree7, 8, 3},
                    ContinuityCase{"Down48000To44100Degree7", 44100.0 / 48000.0, InterpolationOrder::Degree7, 8, 3},
                    ContinuityCase{"ThirdDegree7", 16000.0 / 48000.0, InterpolationOrder::Degree7, 8, 3},
                    ContinuityCase{"SixDegree7", 6.0, InterpolationOrder::Degree7, 8, 3},
                    ContinuityCase{"AtTheLimitDegree7", 512.0, InterpolationOrder::Degree7, 8, 3},
                    ContinuityCase{"Up44100To48000Degree5", 48000.0 / 44100.0, InterpolationOrder::Degree5, 6, 2},
                    ContinuityCase{"Up44100To48000Degree3", 48000.0 / 44100.0, InterpolationOrder::Degree3, 4, 1},
                    ContinuityCase{"Up44100To48000Degree1", 48000.0 / 44100.0, InterpolationOrder::Degree1, 2, 0},
                    ContinuityCase{"Up44100To48000Degree0", 48000.0 / 44100.0, InterpolationOrder::Degree0, 1, 0}),
    [](const ::testing::TestParamInfo<ContinuityCase>& info) { return std::string(info.param.name); });

// The number of points before is all the test needs of the window, since it decides how long the
// silence before the signal is still in reach.
struct ConstantCase {
  const char* name;
  InterpolationOrder order;
  std::size_t points_before;
};

void PrintTo(const ConstantCase& c, std::ostream* os) { *os << c.name; }

class ConstantSignalTest : public ::testing::TestWithParam<ConstantCase> {};

// Weights that sum to one: a constant signal stays constant, except where a window still
// reaches into the silence before the first input frame.
TEST_P(ConstantSignalTest, StaysConstant) {
  const ConstantCase& c = GetParam();
  constexpr float kLevel = -0.731f;
  for (double ratio : {1.0, 48000.0 / 44100.0, 0.3333333333333333, 6.0}) {
    // A new engine for each ratio, so that every pass starts from silent history and from position
    // -4, as the formula for x assumes.
    PolynomialResampler resampler = make_resampler(ratio, 1, c.order);
    // Three runs at a third need 3078 + 2 * 3072 = 9222 frames; this gives about 9280.
    Planes input(1, static_cast<std::size_t>(3 * kChunk / ratio) + 64);
    std::fill(input.data[0].begin(), input.data[0].end(), kLevel);
    Planes output(1, kChunk);
    std::size_t offset = 0;
    for (std::size_t run = 0; run < 3; ++run) {
      auto counts = resampler.run_chunk(input.inputs(offset), output.outputs());
      ASSERT_TRUE(counts.ok());
      for (std::size_t f = 0; f < kChunk; ++f) {
        // For Degree7 at ratio 1, x = 3 is taken as just below 3, so its window may start at -1
        // and the frame is skipped. The first frame checked is f = 7, at x = 4, whose window
        // starts at 0 even after the allowance.
        const double x = -4.0 + static_cast<double>(run * kChunk + f + 1) / ratio;
        // Near whole positions the summed steps may land just below; stay clear of the history.
        if (std::floor(x - 1e-6) - static_cast<double>(c.points_before) < 0.0) continue;
        ASSERT_NEAR(output.data[0][f], kLevel, 1e-6) << "ratio " << ratio << ", run " << run << ", frame " << f;
      }
      offset += counts.value().frames_consumed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllOrders, ConstantSignalTest,
                         ::testing::Values(ConstantCase{"Degree7", InterpolationOrder::Degree7, 3},
                                         ConstantCase{"Degree5", InterpolationOrder::Degree5, 2},
                                         ConstantCase{"Degree3", InterpolationOrder::Degree3, 1},
                                         ConstantCase{"Degree1", InterpolationOrder::Degree1, 0},
                                         ConstantCase{"Degree0", InterpolationOrder::Degree0, 0}),
                         [](const ::testing::TestParamInfo<ConstantCase>& info) { return std::string(info.param.name); });

// At ratio 1 frame f lies at f - 3, so frame 0 is at -3 and frame 4 at 1. The steps are exact in
// double precision, so frame 4 has a zero fraction and should give the input sample itself, up to
// the rounding of the weights.
TEST(EqualRatesTest, FirstFramesLieBeforeTheSignalAndFrameFourOnInputFrameOne) {
  Planes input(1, 1030);
  input.data[0] = noise(1030, 9);
  Planes output(1, kChunk);

  PolynomialResampler degree7 = make_resampler(1.0, 1, InterpolationOrder::Degree7);
  ASSERT_TRUE(degree7.run_chunk(input.inputs(), output.outputs()).ok());
  EXPECT_NEAR(output.data[0][4], input.data[0][1], 2e-7);

  // Only the low orders must start with exact silence: at -3 their windows cover nodes -3 and -2,
  // or -3 alone. The Degree7 window at the same position reaches node 1 and already picks up
  // signal.
  for (auto order : {InterpolationOrder::Degree1, InterpolationOrder::Degree0}) {
    PolynomialResampler low_order = make_resampler(1.0, 1, order);
    ASSERT_TRUE(low_order.run_chunk(input.inputs(), output.outputs()).ok());
    EXPECT_EQ(output.data[0][0], 0.0f);
  }
}

// ---- Refused runs and the final chunk ------------------------------------------------------

TEST(RunErrorTest, ShortInputIsRefusedAndLeavesTheEngineAsItWas) {
  Planes input(2, 1030);
  input.data[0] = noise(1030, 11);
  input.data[1] = noise(1030, 12);
  Planes output(2, kChunk);
  PolynomialResampler resampler = make_resampler(1.0, 2);

  auto views = input.inputs();
  // Only the second channel is short, by one frame. The first one passes its check, so an engine
  // that stored channels while checking them would already have changed its state when it refuses.
  views[1] = views[1].first(1029);
  auto refused = resampler.run_chunk(views, output.outputs());
  ASSERT_FALSE(refused.ok());
  // The values are the channel index, the frames needed and the frames given.
  EXPECT_EQ(refused.error(), (EngineRunError{InputTooShort{1, 1030, 1029}}));
  EXPECT_EQ(resampler.frames_needed(), 1030u);

  ASSERT_TRUE(resampler.run_chunk(input.inputs(), output.outputs()).ok());
  PolynomialResampler fresh = make_resampler(1.0, 2);
  Planes fresh_output(2, kChunk);
  ASSERT_TRUE(fresh.run_chunk(input.inputs(), fresh_output.outputs()).ok());
  // Exact equality is right here, since both engines should carry out the same arithmetic on the
  // same input; a tolerance could hide a small change left behind by the refused run.
  EXPECT_EQ(output.data, fresh_output.data);
  EXPECT_EQ(resampler.position(), fresh.position());
  EXPECT_EQ(resampler.frames_needed(), fresh.frames_needed());
}

// The planes are made from these sizes and stay zero, as only the counts and lengths matter to the
// checks.
struct RunErrorCase {
  const char* name;
  std::size_t inputs;
  std::size_t input_frames;
  std::size_t outputs;
  std::size_t output_frames;
  EngineRunError error;
};

void PrintTo(const RunErrorCase& c, std::ostream* os) { *os << c.name; }

class RunCheckTest : public ::testing::TestWithParam<RunErrorCase> {};

TEST_P(RunCheckTest, ReportsTheFirstFailedCheck) {
  const RunErrorCase& c = GetParam();
  PolynomialResampler resampler = make_resampler(1.0, 2);
  Planes input(c.inputs, c.input_frames);
  Planes output(c.outputs, c.output_frames);
  auto refused = resampler.run_chunk(input.inputs(), output.outputs());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), c.error);
}

// Input count, input length, output count and output length are checked in that order. Two cases
// break more than one rule to pin it: one input with no outputs reports the inputs, and ten input
// frames with one output report the short input.
INSTANTIATE_TEST_SUITE_P(
    Checks, RunCheckTest,
    ::testing::Values(RunErrorCase{"TooManyInputs", 3, 1030, 2, kChunk, InputChannelCountMismatch{2, 3}},
                    RunErrorCase{"InputCountBeforeOutputs", 1, 1030, 0, 0, InputChannelCountMismatch{2, 1}},
                    RunErrorCase{"InputLengthBeforeOutputCount", 2, 10, 1, kChunk, InputTooShort{0, 1030, 10}},
                    RunErrorCase{"TooFewOutputs", 2, 1030, 1, kChunk, OutputChannelCountMismatch{2, 1}},
                    RunErrorCase{"ShortOutput", 2, 1030, 2, kChunk - 1, OutputTooShort{0, kChunk, kChunk - 1}}),
    [](const ::testing::TestParamInfo<RunErrorCase>& info) { return std::string(info.param.name); });

TEST(FinalChunkTest, PadsAShortInputWithSilence) {
  Planes input(1, 10);
  input.data[0] = noise(10, 21);
  Planes output(1, kChunk);
  PolynomialResampler resampler = make_resampler(1.0);
  auto counts = resampler.run_final_chunk(input.inputs(), output.outputs());
  ASSERT_TRUE(counts.ok());
  // The count includes the padding: 1030 frames are reported consumed though only 10 were
  // supplied. A caller that advances an offset by it will step past the end of its data, which
  // Planes::inputs clamps.
  EXPECT_EQ(counts.value(), (RunCounts{1030, kChunk}));

  // A new Planes is all zeros, so copying the ten samples to the front leaves 1020 frames of
  // silence, and an ordinary run over them is the reference.
  Planes padded(1, 1030);
  std::copy(input.data[0].begin(), input.data[0].end(), padded.data[0].begin());
  Planes expected(1, kChunk);
  PolynomialResampler reference = make_resampler(1.0);
  ASSERT_TRUE(reference.run_chunk(padded.inputs(), expected.outputs()).ok());
  EXPECT_EQ(output.data, expected.data);
}

TEST(FinalChunkTest, AnEmptyInputIsRefused) {
  Planes input(2, 5);
  // Leaves the channel present but with an empty span, which is an error even on the final chunk.
  // A channel left out of the list altogether is accepted, as the next test shows.
  input.data[1].clear();
  Planes output(2, kChunk);
  PolynomialResampler resampler = make_resampler(1.0, 2);
  auto refused = resampler.run_final_chunk(input.inputs(), output.outputs());
  ASSERT_FALSE(refused.ok());
  // Channel 0 has 5 of the 1030 frames and is not reported, so a partly filled channel passes here
  // while an empty one does not.
  EXPECT_EQ(refused.error(), (EngineRunError{InputTooShort{1, 1030, 0}}));
}

TEST(FinalChunkTest, AMissingInputReadsAsSilence) {
  // One input for a two-channel engine. run_chunk refuses this with InputChannelCountMismatch, but
  // the final run accepts it and fills in the second channel.
  Planes input(1, 5);
  input.data[0] = noise(5, 31);
  Planes output(2, kChunk);
  PolynomialResampler resampler = make_resampler(1.0, 2);
  ASSERT_TRUE(resampler.run_final_chunk(input.inputs(), output.outputs()).ok());
  // Exactly zero, as a weighted sum of zeros has no rounding; the new engine has no earlier signal
  // in its history either.
  EXPECT_EQ(output.data[1], std::vector<float>(kChunk, 0.0f));
}

// ---- The next frame count ------------------------------------------------------------------

struct NextFramesCase {
  const char* name;
  double ratio;
  double position;
  std::size_t frames;
};

void PrintTo(const NextFramesCase& c, std::ostream* os) { *os << c.name; }

class NextFramesNeededTest : public ::testing::TestWithParam<NextFramesCase> {};

TEST_P(NextFramesNeededTest, CoversTheNextRunsWindows) {
  const NextFramesCase& c = GetParam();
  const std::size_t frames = next_frames_needed(kChunk, c.ratio, c.position);
  EXPECT_EQ(frames, c.frames);
  // The last window of the next run ends 4 frames past its last position.
  const double last_position = c.position + static_cast<double>(kChunk) / c.ratio;
  // Frame indices start at 0, so the last readable one is frames - 1. At equal rates the last
  // position is -10 + 1024 = 1014, its window ends at 1018, and 1023 is available.
  EXPECT_LE(std::floor(last_position) + 4.0, static_cast<double>(frames) - 1.0);
}

// The last case has no slack at all: 1024 * 47839 - 10 = 48987126, the window ends at 48987130,
// and that is exactly the last of the 48987131 frames. At ratio 512 the step over a whole run is
// only 2 frames, so the position stays before the input, yet two frames must still be taken to
// keep pace.
INSTANTIATE_TEST_SUITE_P(
    Positions, NextFramesNeededTest,
    ::testing::Values(NextFramesCase{"EqualRates", 1.0, -10.0, 1024},
                    NextFramesCase{"Three", 3.0, -10.666667, 341},
                    NextFramesCase{"AtTheLimitRoundsUpToZeroPlusTwo", 512.0, -10.0, 2},
                    NextFramesCase{"Smallest16BitRatio", 1.0 / 65535.0, -10.0, 67107842},
                    // Single precision gives 48987130 here, so the next run's last window
                    // would read one frame past its input.
                    NextFramesCase{"SinglePrecisionFallsShort", 1.0 / 47839.0, -10.0, 48987131}),
    [](const ::testing::TestParamInfo<NextFramesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::engine
