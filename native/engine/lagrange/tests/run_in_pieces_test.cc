// Runs fed in pieces: any split of the input, and any split of the output, gives the frames of
// whole runs bit for bit; silence that is padded but never written gives the frames of written
// zeros; and what the buffers hold stays bounded by the pieces, not by the run's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "engine/lagrange/polynomial_resampler.h"
#include "testing/noise.h"

namespace ostrel::engine {
namespace {

using testing::noise;

constexpr std::size_t kChunk = 1024;

PolynomialResampler make(double ratio, std::size_t channels, InterpolationOrder order = InterpolationOrder::Degree7) {
  auto created = PolynomialResampler::create(ratio, 1.1, order, kChunk, channels);
  EXPECT_TRUE(created.ok());
  return std::move(created.value());
}

std::vector<std::uint32_t> bits(const std::vector<float>& samples) {
  std::vector<std::uint32_t> out;
  for (float v : samples) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

// Whole runs over the input, then one final run for what is left: every output frame.
std::vector<std::vector<float>> whole_runs(double ratio, const std::vector<std::vector<float>>& input,
                                           InterpolationOrder order) {
  const std::size_t channels = input.size();
  PolynomialResampler engine = make(ratio, channels, order);
  std::vector<std::vector<float>> out(channels);
  std::vector<std::vector<float>> run(channels, std::vector<float>(kChunk));
  const std::vector<std::span<float>> run_views(run.begin(), run.end());
  const std::size_t length = input[0].size();
  std::size_t consumed = 0;
  auto append = [&] {
    for (std::size_t ch = 0; ch < channels; ++ch) out[ch].insert(out[ch].end(), run[ch].begin(), run[ch].end());
  };
  while (length - consumed >= engine.frames_needed()) {
    std::vector<std::span<const float>> views;
    for (const auto& plane : input) views.emplace_back(plane.data() + consumed, engine.frames_needed());
    consumed += engine.run_chunk(views, run_views).value().frames_consumed;
    append();
  }
  if (length > consumed) {
    std::vector<std::span<const float>> views;
    for (const auto& plane : input) views.emplace_back(plane.data() + consumed, length - consumed);
    EXPECT_TRUE(engine.run_final_chunk(views, run_views).ok());
    append();
  }
  return out;
}

// The same input in random pieces, the output taken in random amounts, and silence padded at
// the end: the frames of the same runs.
std::vector<std::vector<float>> in_pieces(double ratio, const std::vector<std::vector<float>>& input,
                                          InterpolationOrder order, unsigned seed, std::size_t largest_piece,
                                          std::size_t* largest_buffer = nullptr) {
  const std::size_t channels = input.size();
  PolynomialResampler engine = make(ratio, channels, order);
  std::mt19937 generator(seed);
  std::uniform_int_distribution<std::size_t> piece(1, largest_piece);
  std::uniform_int_distribution<std::size_t> take(1, kChunk);
  std::vector<std::vector<float>> out(channels);
  std::vector<std::vector<float>> room(channels, std::vector<float>(kChunk));
  const std::vector<std::span<float>> room_views(room.begin(), room.end());
  auto drain = [&](std::size_t limit) {
    while (limit > 0) {
      const std::size_t count = engine.produce(room_views, std::min(limit, take(generator)));
      if (count == 0) return;
      limit -= count;
      for (std::size_t ch = 0; ch < channels; ++ch) out[ch].insert(out[ch].end(), room[ch].begin(), room[ch].begin() + count);
    }
  };
  const std::size_t length = input[0].size();
  std::size_t fed = 0;
  std::size_t runs = 0;
  while (fed < length) {
    const std::size_t count = std::min({piece(generator), length - fed, engine.frames_wanted()});
    for (std::size_t ch = 0; ch < channels; ++ch) {
      std::copy_n(input[ch].data() + fed, count, engine.input_room(ch, count).data());
    }
    engine.commit_input(count);
    fed += count;
    if (largest_buffer) *largest_buffer = std::max(*largest_buffer, engine.channel_buffer_size());
    const bool run_ends = engine.frames_wanted() == 0;
    drain(SIZE_MAX);
    if (run_ends) {
      EXPECT_EQ(engine.frames_wanted(), engine.frames_needed()) << "a run whose input is complete gives all its frames";
      ++runs;
    }
  }
  if (engine.frames_wanted() < engine.frames_needed()) {
    engine.pad_with_silence();
    drain(kChunk - engine.frames_produced_in_run());
    ++runs;
  }
  // Frames of the run after the last one whose windows lie in its history may come early.
  EXPECT_GE(out[0].size(), runs * kChunk);
  for (auto& plane : out) plane.resize(runs * kChunk);
  return out;
}

struct PiecesCase {
  const char* name;
  double ratio;
  std::size_t channels;
  std::size_t frames;
  InterpolationOrder order;
  std::size_t largest_piece;
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class PiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(PiecesTest, GiveTheFramesOfWholeRunsBitForBit) {
  const PiecesCase& c = GetParam();
  const auto input = noise(c.channels, c.frames, 11);
  const auto expected = whole_runs(c.ratio, input, c.order);
  for (unsigned seed = 0; seed < 4; ++seed) {
    const auto actual = in_pieces(c.ratio, input, c.order, seed, c.largest_piece);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
      ASSERT_EQ(bits(actual[ch]), bits(expected[ch])) << "seed " << seed << ", channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, PiecesTest,
    ::testing::Values(PiecesCase{"Up44100To48000Stereo", 48000.0 / 44100.0, 2, 9000, InterpolationOrder::Degree7, 700},
                    PiecesCase{"EqualRatesOneFrameAtATime", 1.0, 1, 2500, InterpolationOrder::Degree7, 1},
                    PiecesCase{"Down48000To16000ThreeChannels", 1.0 / 3.0, 3, 20000, InterpolationOrder::Degree7, 5000},
                    PiecesCase{"Ratio512", 512.0, 1, 40, InterpolationOrder::Degree7, 3},
                    PiecesCase{"Down64ToOneLongRuns", 1.0 / 64.0, 2, 200000, InterpolationOrder::Degree7, 30000},
                    PiecesCase{"Degree5", 1.5, 2, 3000, InterpolationOrder::Degree5, 100},
                    PiecesCase{"Degree3", 0.75, 1, 3000, InterpolationOrder::Degree3, 100},
                    PiecesCase{"Degree1", 1.25, 1, 3000, InterpolationOrder::Degree1, 100},
                    PiecesCase{"Degree0", 0.8, 1, 3000, InterpolationOrder::Degree0, 100},
                    PiecesCase{"ShorterThanOneRun", 48000.0 / 44100.0, 2, 500, InterpolationOrder::Degree7, 64}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

// Padding reads as zeros that were written: the final run and the runs after it (a signal
// followed by silence) give the frames of the same signal with the zeros in it.
TEST(PaddingTest, ReadsAsWrittenSilence) {
  const double ratio = 48000.0 / 44100.0;
  auto input = noise(2, 3000, 5);
  auto with_zeros = input;
  for (auto& plane : with_zeros) plane.resize(3000 + 5000, 0.0f);
  const auto expected = whole_runs(ratio, with_zeros, InterpolationOrder::Degree7);

  PolynomialResampler engine = make(ratio, 2);
  std::vector<std::vector<float>> out(2);
  std::vector<std::vector<float>> room(2, std::vector<float>(kChunk));
  const std::vector<std::span<float>> room_views(room.begin(), room.end());
  std::size_t fed = 0;
  while (out[0].size() < expected[0].size()) {
    const std::size_t count = std::min(engine.frames_wanted(), input[0].size() - fed);
    if (count > 0) {
      for (std::size_t ch = 0; ch < 2; ++ch) std::copy_n(input[ch].data() + fed, count, engine.input_room(ch, count).data());
      engine.commit_input(count);
      fed += count;
    } else {
      engine.pad_with_silence();
    }
    while (const std::size_t produced = engine.produce(room_views, kChunk)) {
      for (std::size_t ch = 0; ch < 2; ++ch) out[ch].insert(out[ch].end(), room[ch].begin(), room[ch].begin() + produced);
    }
  }
  for (std::size_t ch = 0; ch < 2; ++ch) {
    out[ch].resize(expected[ch].size());
    EXPECT_EQ(bits(out[ch]), bits(expected[ch])) << "channel " << ch;
  }
}

// A run of half a million frames (1/512) fed in pieces never holds more than a piece and the
// frames not yet read; padding a run of 67 million frames (1/65535) costs nothing.
TEST(BoundedBuffersTest, LongRunsHoldOnlyWhatIsStillRead) {
  std::size_t largest = 0;
  const auto input = noise(1, 1200000, 9);
  const auto expected = whole_runs(1.0 / 512.0, input, InterpolationOrder::Degree7);
  EXPECT_EQ(bits(in_pieces(1.0 / 512.0, input, InterpolationOrder::Degree7, 1, 20000, &largest)[0]), bits(expected[0]));
  EXPECT_LT(largest, 3u * 65536u) << "buffers hold what windows still read, not whole runs";

  PolynomialResampler engine = make(1.0 / 65535.0, 8);
  ASSERT_GT(engine.frames_needed(), 67'000'000u);
  for (std::size_t ch = 0; ch < 8; ++ch) engine.input_room(ch, 1)[0] = 0.5f;
  engine.commit_input(1);
  engine.pad_with_silence();
  std::vector<std::vector<float>> room(8, std::vector<float>(kChunk));
  const std::vector<std::span<float>> views(room.begin(), room.end());
  EXPECT_EQ(engine.produce(views, kChunk), kChunk);
  EXPECT_LT(engine.channel_buffer_size(), 64u);
}

}  // namespace
}  // namespace ostrel::engine
