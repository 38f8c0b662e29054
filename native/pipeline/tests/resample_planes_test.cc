// resample_planes: result lengths across the edge cases of runs and delay, result values,
// interleaving, and every failure with its text.
#include "pipeline/resample_planes.h"
#include "testing/noise.h"
#include "testing/whole_signal.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::resample_planes;
using testing::ResampleOutput;

using testing::noise;

ChannelPlanes noise_planes(std::size_t channels, std::size_t frames) {
  ChannelPlanes planes;
  for (std::size_t ch = 0; ch < channels; ++ch) planes.push_back(noise(frames, static_cast<unsigned>(ch + 1)));
  return planes;
}

struct LengthCase {
  const char* name;
  std::uint16_t rate_in;
  std::uint16_t rate_out;
  std::uint8_t channels;
  std::size_t input_frames;
  std::size_t result_frames;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ResultLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ResultLengthTest, HoldsTheKeptFrames) {
  const LengthCase& c = GetParam();
  ResampleOutput output = resample_planes(noise_planes(c.channels, c.input_frames), c.rate_in, c.rate_out, c.channels);
  ASSERT_FALSE(output.error.has_value()) << *output.error;
  EXPECT_EQ(output.samples.size(), c.result_frames * c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultLengthTest,
    ::testing::Values(
        // One full run, no final chunk; the unflushed engine ends 10 frames short.
        LengthCase{"EqualRatesOneFullRun", 44100, 44100, 1, 1030, 1020},
        // Too short for a full run: the final chunk pads to 1030 frames.
        LengthCase{"EqualRatesFinalChunkOnly", 44100, 44100, 1, 1024, 1020},
        LengthCase{"EqualRatesTwoFullRuns", 44100, 44100, 1, 2054, 2044},
        LengthCase{"EqualRatesTenFrames", 44100, 44100, 1, 10, 10},
        LengthCase{"Empty", 44100, 48000, 2, 0, 0},
        LengthCase{"TripleFromOneFrame", 16000, 48000, 1, 1, 3},
        LengthCase{"OneSecondUp44100To48000", 44100, 48000, 2, 44100, 48000},
        LengthCase{"OneSecondDown48000To16000", 48000, 16000, 1, 48000, 16000},
        // The delay of 2048 frames swallows the only run's output.
        LengthCase{"AtTheRatioLimitShortInput", 1, 512, 1, 4, 0},
        // 47 runs of 1024 frames (8 input frames, then 2 per run), less the delay.
        LengthCase{"AtTheRatioLimit", 1, 512, 1, 100, 46080}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// With equal rates result frame j lies on input frame j + 1; past the input it is silence.
TEST(ResultValuesTest, EqualRatesAdvanceTheInputByOneFrame) {
  for (std::size_t frames : {std::size_t{10}, std::size_t{3000}}) {
    const std::vector<float> input = noise(frames, 5);
    ResampleOutput output = resample_planes({input}, 44100, 44100, 1);
    ASSERT_FALSE(output.error.has_value());
    for (std::size_t j = 0; j < output.samples.size(); ++j) {
      const float expected = j + 1 < frames ? input[j + 1] : 0.0f;
      ASSERT_NEAR(output.samples[j], expected, 2e-7) << "frames " << frames << ", frame " << j;
    }
  }
}

// Each channel of an interleaved result is exactly the mono result of its plane.
TEST(ResultValuesTest, InterleavesThePlanesInOrder) {
  const ChannelPlanes planes = noise_planes(3, 5000);
  ResampleOutput stereo = resample_planes(planes, 44100, 48000, 3);
  ASSERT_FALSE(stereo.error.has_value());
  for (std::size_t ch = 0; ch < planes.size(); ++ch) {
    ResampleOutput mono = resample_planes({planes[ch]}, 44100, 48000, 1);
    ASSERT_FALSE(mono.error.has_value());
    ASSERT_EQ(stereo.samples.size(), mono.samples.size() * 3);
    for (std::size_t f = 0; f < mono.samples.size(); ++f) {
      ASSERT_EQ(stereo.samples[f * 3 + ch], mono.samples[f]) << "channel " << ch << ", frame " << f;
    }
  }
}

// A plane one sample shorter than the first, as decoding leaves it when the data ends inside
// a frame: the final run pads it with silence.
TEST(ResultValuesTest, AShorterPlaneIsPaddedInTheFinalRun) {
  ChannelPlanes planes = noise_planes(2, 10);
  planes[1].pop_back();
  const ChannelPlanes input = planes;
  ResampleOutput output = resample_planes(std::move(planes), 44100, 44100, 2);
  ASSERT_FALSE(output.error.has_value()) << *output.error;
  ASSERT_EQ(output.samples.size(), 10u * 2);
  for (std::size_t j = 0; j < 10; ++j) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const float expected = j + 1 < input[ch].size() ? input[ch][j + 1] : 0.0f;
      EXPECT_NEAR(output.samples[j * 2 + ch], expected, 2e-7) << "frame " << j << ", channel " << ch;
    }
  }
}

struct FailureCase {
  const char* name;
  std::uint16_t rate_in;
  std::uint16_t rate_out;
  std::uint8_t channels;
  std::vector<std::size_t> plane_frames;
  const char* text;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, GivesTheEngineErrorText) {
  const FailureCase& c = GetParam();
  ChannelPlanes planes;
  for (std::size_t i = 0; i < c.plane_frames.size(); ++i) {
    planes.push_back(noise(c.plane_frames[i], static_cast<unsigned>(i)));
  }
  ResampleOutput output = resample_planes(std::move(planes), c.rate_in, c.rate_out, c.channels);
  ASSERT_TRUE(output.error.has_value());
  EXPECT_EQ(*output.error, c.text);
  EXPECT_TRUE(output.samples.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(
        FailureCase{"OutputRateZero", 44100, 0, 1, {100},
                    "Invalid resample_ratio provided: 0. resample_ratio must be > 0"},
        FailureCase{"InputRateZero", 0, 48000, 1, {100},
                    "Input and output sample rates must both be > 0. Provided input: 0, provided output: 48000"},
        FailureCase{"BothRatesZero", 0, 0, 1, {100},
                    "Input and output sample rates must both be > 0. Provided input: 0, provided output: 0"},
        FailureCase{"RatioAboveTheLimit", 8, 8000, 1, {100},
                    "Invalid resample_ratio provided: 1000. resample_ratio must be <= 512"},
        FailureCase{"MorePlanesThanChannels", 44100, 48000, 2, {100, 100, 100},
                    "Wrong number of channels 3 in input, expected 2"},
        FailureCase{"FewerPlanesThanChannelsEvenWhenEmpty", 44100, 48000, 2, {0},
                    "Wrong number of channels 1 in input, expected 2"},
        FailureCase{"NoPlane", 44100, 48000, 1, {}, "Wrong number of channels 0 in input, expected 1"},
        // The first plane holds exactly one run; the second one frame less.
        FailureCase{"ShorterPlaneAtARunBoundary", 44100, 44100, 2, {1030, 1029},
                    "Insufficient buffer size 1029 for input channel 1, expected 1030"},
        // One frame left for the final run, which the second plane no longer has.
        FailureCase{"ShorterPlaneEmptyForTheFinalRun", 44100, 44100, 2, {1031, 1030},
                    "Insufficient buffer size 0 for input channel 1, expected 1024"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
