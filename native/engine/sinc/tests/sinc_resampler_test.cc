// SincResampler: exact alignment against a direct evaluation of the filter at p_k, streaming in
// random pieces against one piece, the frame counts it offers, the flush, and refused set-ups
// and calls.
#include "engine/sinc/sinc_resampler.h"
#include "testing/noise.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::engine {
namespace {

using testing::noise;

// One conversion to test. The name becomes the suffix of the generated test's name, so it must be
// unique within its suite and made of letters, digits and underscores.
struct RatePair {
  const char* name;
  std::uint32_t rate_in;
  std::uint32_t rate_out;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure reports;
// without it the struct would be dumped as raw bytes.
void PrintTo(const RatePair& c, std::ostream* os) { *os << c.name; }

std::string pair_name(const ::testing::TestParamInfo<RatePair>& info) { return info.param.name; }

using Planes = std::vector<std::vector<float>>;

// Unwraps the result so that a test can hold the converter by value. It is meant for set-ups that
// create() accepts; the tests of refused set-ups call create() themselves.
SincResampler make(std::uint32_t rate_in, std::uint32_t rate_out, std::size_t channels,
                   const SincRoutines* routines = nullptr) {
  auto made = SincResampler::create(rate_in, rate_out, channels, routines);
  EXPECT_TRUE(made.ok());
  return std::move(made.value());
}

// One window of `frames` samples per plane, starting at `offset`. The spans own nothing, so the
// planes must outlive them and must not be resized meanwhile. Constness picks the overload: const
// planes give input views, mutable ones output views.
std::vector<std::span<const float>> views(const Planes& planes, std::size_t offset, std::size_t frames) {
  std::vector<std::span<const float>> out;
  for (const auto& plane : planes) out.emplace_back(plane.data() + offset, frames);
  return out;
}

std::vector<std::span<float>> views(Planes& planes, std::size_t offset, std::size_t frames) {
  std::vector<std::span<float>> out;
  for (auto& plane : planes) out.emplace_back(plane.data() + offset, frames);
  return out;
}

// The whole input in one call, then a flush up to trunc(N * rate_out / rate_in) frames (or
// `most`, if fewer).
Planes one_piece(SincResampler& resampler, const Planes& in, std::size_t most = SIZE_MAX) {
  // Plane 0 sets the length, so the input needs at least one plane and all planes must be equally
  // long.
  const std::size_t frames_in = in[0].size();
  // The product is formed in 64 bits before the division truncates: 20011 frames from 44100 to
  // 48000 give 960528000 / 44100 = 21780.68, so 21780 frames.
  const auto total = std::min<std::size_t>(
      most, static_cast<std::size_t>(static_cast<std::uint64_t>(frames_in) * resampler.rate_out() / resampler.rate_in()));
  Planes out(in.size(), std::vector<float>(total));
  // Asked before process(), because the answer depends on what the converter has taken so far.
  // Offering exactly this much room lets the test demand that process() fills all of it.
  const std::size_t ready = std::min<std::size_t>(resampler.frames_after_input(frames_in), total);
  auto counts = resampler.process(views(in, 0, frames_in), views(out, 0, ready));
  EXPECT_TRUE(counts.ok());
  EXPECT_EQ(counts.value().frames_produced, ready);
  // When `total` cuts `ready` short, the outputs can fill up before the input is used up, so full
  // consumption is demanded only when frames remain for the flush.
  if (ready < total) {
    EXPECT_EQ(counts.value().frames_consumed, frames_in);
  }
  // Fetches the tail that was still waiting for input after the last frame. This ends the stream
  // even when zero frames are asked for, so the converter needs a reset() before it is used again.
  EXPECT_TRUE(resampler.flush(views(out, ready, total - ready)).ok());
  return out;
}

// -------------------------------------------------------------------------------------------
// Alignment: frame k against sum_j x[j] h(p_k - j) in double, p_k from exact integers; after
// 2:1 stages, x is their output, each evaluated in double from the one before.

// A signal in double from frame `first` on, silence outside; `magnitude` the sum of the
// absolute terms that made each value, for the rounding allowed.
struct Signal {
  // Can be negative: a 2:1 stage's output starts before frame 0, where its filter first touches
  // the input.
  std::int64_t first = 0;
  std::vector<double> value;
  std::vector<double> magnitude;
  double at(std::int64_t j) const {
    // The range is checked in signed arithmetic before the cast, since a negative index turned
    // into size_t would become a huge one.
    return j < first || j >= first + static_cast<std::int64_t>(value.size()) ? 0.0 : value[static_cast<std::size_t>(j - first)];
  }
  double size_at(std::int64_t j) const {
    return j < first || j >= first + static_cast<std::int64_t>(value.size()) ? 0.0 : magnitude[static_cast<std::size_t>(j - first)];
  }
};

// Filters and halves the rate in one step: out[k] is the sum of tap(n) * in[2k - n] over |n| <
// reach, so output frame k is centred on input frame 2k.
Signal half_band_of(const HalfBandDesign& design, const Signal& in) {
  const auto reach = static_cast<std::int64_t>(2 * design.half_odd);
  const std::int64_t last = in.first + static_cast<std::int64_t>(in.value.size()) - 1;
  Signal out;
  // Signed division truncates towards zero, which for a negative start rounds up; the extra -1
  // makes sure no frame is missed. With in.first 0 and a reach of 10 this gives -6, while the
  // first frame to touch the input is -4; the frames before it are plain zeros.
  out.first = (in.first - reach) / 2 - 1;
  for (std::int64_t k = out.first; 2 * k - reach <= last; ++k) {
    double sum = 0.0, magnitude = 0.0;
    for (std::int64_t n = 1 - reach; n < reach; ++n) {
      sum += design.tap(n) * in.at(2 * k - n);
      // Adds up this stage's own terms plus the magnitude inherited from the stage before, so the
      // tolerance grows with the rounding of the whole chain.
      magnitude += std::fabs(design.tap(n)) * (std::fabs(in.at(2 * k - n)) + in.size_at(2 * k - n));
    }
    out.value.push_back(sum);
    out.magnitude.push_back(magnitude);
  }
  return out;
}

class SincAlignmentTest : public ::testing::TestWithParam<RatePair> {};

TEST_P(SincAlignmentTest, FrameKIsTheFilterEvaluatedAtItsPosition) {
  const RatePair& c = GetParam();
  SincResampler resampler = make(c.rate_in, c.rate_out, 1);
  const SincDesign& design = resampler.design();
  // Used twice: the input is made long enough for checked + 200 output frames, and checked / 6 = 4
  // consecutive frames are compared from each starting point below.
  const std::size_t checked = 24;
  // Enough input for the checked frames, a stretch well inside the stream included.
  const std::size_t frames_in = static_cast<std::size_t>(resampler.input_needed(checked + 200)) + 16;
  const Planes in = noise(1, frames_in, 11);
  // The widest upsampling gives 768000 frames per input frame: only the first stretch.
  const Planes out = one_piece(resampler, in, 20000);
  const std::size_t total = out[0].size();
  const std::int64_t half = static_cast<std::int64_t>(design.half_taps);
  // The last stage's input.
  Signal staged{0, std::vector<double>(in[0].begin(), in[0].end()), std::vector<double>(frames_in, 0.0)};
  // Each pass replaces the signal with its half-rate version, in the order the converter lists its
  // stages. Without stages it stays the input itself, whose magnitude is zero because its samples
  // carry no earlier rounding.
  for (const HalfBandStage& stage : resampler.half_bands()) staged = half_band_of(stage.design(), staged);
  // The first frames reach back into the silence before the input, the middle ones see only input,
  // and the last ones can reach past its end. Starting points may overlap, which merely repeats a
  // comparison.
  for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{2}, total / 3, total / 2, total - 2, total - 1}) {
    for (std::size_t j = 0; j < checked / 6 && k + j < total; ++j) {
      const std::size_t frame = k + j;
      // p_k = k * rate_in / rate_out: frame 0 on input frame 0.
      // (In the last stage's frames: after 2:1 stages, p_k over 2 to their number.)
      const std::uint64_t numerator = frame * std::uint64_t{design.rate_in};
      // Splitting off the whole part in integers leaves a single rounding in the fraction. From
      // 48000 to 16000 one 2:1 stage leaves design.rate_in at 24000, so frame 5 has numerator
      // 120000, whole part 7 and fraction 8000 / 16000 = 0.5.
      const auto whole = static_cast<std::int64_t>(numerator / c.rate_out);
      const double fraction = static_cast<double>(numerator % c.rate_out) / c.rate_out;
      SCOPED_TRACE(::testing::Message() << "frame " << frame);
      if (c.rate_in == c.rate_out) {
        // Equal rates copy: the input itself, bit for bit.
        EXPECT_EQ(out[0][frame], in[0][frame]);
        continue;
      }
      double expected = 0.0, magnitude = 0.0;
      // These are the 2 * half input frames around the position, half of them at or before `whole`
      // and half after it. The kernel's argument runs from half - 1 + fraction down to fraction -
      // half.
      for (std::int64_t n = whole - half + 1; n <= whole + half; ++n) {
        const double weight = sinc_kernel(design, static_cast<double>(whole - n) + fraction);
        expected += staged.at(n) * weight;
        magnitude += std::fabs(weight) * (std::fabs(staged.at(n)) + staged.size_at(n));
      }
      // Float coefficients and sums: a few float steps of the terms' magnitude.
      EXPECT_NEAR(out[0][frame], expected, 4e-7 * magnitude + 1e-9);
    }
  }
}

// Reduced ratios decide how many fractions occur: 44100:48000 is 147:160, so positions repeat
// after 160 output frames, while 44100:44101 has no common factor and gives 44101 different
// fractions.
const RatePair kAlignmentPairs[] = {
    {"up_44100_48000", 44100, 48000},     {"down_48000_44100", 48000, 44100}, {"down_48000_16000", 48000, 16000},
    {"up_8000_48000", 8000, 48000},       {"same_32000", 32000, 32000},       {"cubic_44100_44101", 44100, 44101},
    {"cubic_96001_44100", 96001, 44100},  {"steepest_256000_1000", 256000, 1000},
    {"widest_up_1_768000", 1, 768000},
};

INSTANTIATE_TEST_SUITE_P(RatePairs, SincAlignmentTest, ::testing::ValuesIn(kAlignmentPairs), pair_name);

// -------------------------------------------------------------------------------------------
// Streaming: pieces of random sizes on both sides give the bytes of one piece.

class SincStreamingTest : public ::testing::TestWithParam<RatePair> {};

TEST_P(SincStreamingTest, RandomPiecesGiveTheBytesOfOnePiece) {
  const RatePair& c = GetParam();
  const std::size_t channels = 3;
  const std::size_t frames_in = 20011;
  const Planes in = noise(channels, frames_in, 5);
  SincResampler whole = make(c.rate_in, c.rate_out, channels);
  const Planes expected = one_piece(whole, in);
  const std::size_t total = expected[0].size();

  // A fixed seed makes a failing run repeatable; one generator across the rounds gives each its
  // own sequence of pieces.
  std::mt19937 generator(99);
  for (int round = 0; round < 3; ++round) {
    SincResampler resampler = make(c.rate_in, c.rate_out, channels);
    // Filled with a value other than silence, so that a frame nobody wrote does not pass for a
    // zero.
    Planes out(channels, std::vector<float>(total, -7.0f));
    // Piece sizes from 0 up to past the converter's own refill size.
    std::uniform_int_distribution<std::size_t> in_size(0, round == 0 ? 7 : 6000);
    // Round 0 pairs tiny inputs with large outputs, round 1 large inputs with tiny outputs, and
    // round 2 large with large. Size 0 can come up on either side, so empty calls are covered too.
    std::uniform_int_distribution<std::size_t> out_size(0, round == 1 ? 5 : 7000);
    std::size_t consumed = 0, produced = 0;
    while (consumed < frames_in) {
      const std::size_t n = std::min(in_size(generator), frames_in - consumed);
      const std::size_t m = std::min(out_size(generator), total - produced);
      auto counts = resampler.process(views(in, consumed, n), views(out, produced, m));
      ASSERT_TRUE(counts.ok());
      // Advances by what was taken, not by n, so that input left over from a call with full
      // outputs is offered again.
      consumed += counts.value().frames_consumed;
      produced += counts.value().frames_produced;
      ASSERT_LE(counts.value().frames_consumed, n);
      // Input is left over only when the outputs are full.
      if (counts.value().frames_consumed < n) {
        ASSERT_EQ(counts.value().frames_produced, m);
      }
    }
    // The tail is also fetched in random pieces, so repeated flushes must continue one another. A
    // piece of 0 frames just goes round again.
    while (produced < total) {
      const std::size_t m = std::min(out_size(generator), total - produced);
      ASSERT_TRUE(resampler.flush(views(out, produced, m)).ok());
      produced += m;
    }
    // The count covers frames from process() and from flush() alike.
    EXPECT_EQ(resampler.frames_written(), total);
    for (std::size_t ch = 0; ch < channels; ++ch) {
      ASSERT_EQ(out[ch], expected[ch]) << "round " << round << ", channel " << ch;
    }
  }
}

TEST_P(SincStreamingTest, ResetStartsANewStream) {
  const RatePair& c = GetParam();
  const Planes in = noise(2, 5000, 8);
  SincResampler first = make(c.rate_in, c.rate_out, 2);
  const Planes expected = one_piece(first, in);
  SincResampler reused = make(c.rate_in, c.rate_out, 2);
  // The output is dropped; this run only leaves the converter with old samples, a position inside
  // the stream and an ended stream. Reset must clear all three for the next run to match a fresh
  // converter.
  one_piece(reused, noise(2, 3001, 9));
  reused.reset();
  EXPECT_EQ(one_piece(reused, in), expected);
}

// Each channel comes out as it would alone: pairs and single channels sum in one order.
TEST_P(SincStreamingTest, ChannelsDoNotDependOnTheChannelCount) {
  const RatePair& c = GetParam();
  const Planes in = noise(3, 4000, 21);
  // Three is the smallest count that has both a pair and a channel left over.
  SincResampler three = make(c.rate_in, c.rate_out, 3);
  const Planes together = one_piece(three, in);
  for (std::size_t ch = 0; ch < 3; ++ch) {
    SincResampler alone = make(c.rate_in, c.rate_out, 1);
    EXPECT_EQ(one_piece(alone, Planes{in[ch]})[0], together[ch]) << "channel " << ch;
  }
}

TEST_P(SincStreamingTest, CountsTellWhatTheInputAllows) {
  const RatePair& c = GetParam();
  SincResampler resampler = make(c.rate_in, c.rate_out, 1);
  const Planes in = noise(1, 30000, 4);
  Planes out(1, std::vector<float>(40000));
  std::size_t consumed = 0, produced = 0;
  // The stream continues from one round to the next, so the counts are also checked in mid-stream;
  // only the first round has to supply the initial lookahead.
  for (std::size_t wanted : {1, 1, 2, 7, 100, 1000, 3}) {
    // input_needed(wanted) more frames give at least `wanted` frames (more when upsampling);
    // one frame fewer gives fewer.
    const std::uint64_t needed = resampler.input_needed(wanted);
    // Each round takes all the frames its input allows, so the next frame needs at least one more
    // input frame. This also keeps needed - 1 below from wrapping around.
    ASSERT_GE(needed, 1u);
    const std::uint64_t after = resampler.frames_after_input(needed);
    EXPECT_LT(resampler.frames_after_input(needed - 1), wanted);
    EXPECT_GE(after, wanted);
    // The last input frame can complete several outputs at once. From 8000 to 48000 the bound is
    // wanted + 7; when downsampling the integer quotient is 0, so `after` must equal `wanted`
    // exactly.
    EXPECT_LT(after, wanted + c.rate_out / c.rate_in + 1);
    // The output room is larger than the round can fill, so the input alone limits the call and
    // both counts can be predicted exactly.
    auto counts = resampler.process(views(in, consumed, needed), views(out, produced, 40000 - produced));
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value(), (SincCounts{needed, after}));
    consumed += needed;
    produced += after;
    EXPECT_EQ(resampler.input_needed(0), 0u);
    EXPECT_EQ(resampler.frames_after_input(0), 0u);
  }
}

// 96000 to 44100 and 48000 to 16000 each run one 2:1 stage, so the samples such a stage keeps
// between calls are tested here as well.
const RatePair kStreamingPairs[] = {
    {"up_44100_48000", 44100, 48000},   {"down_48000_44100", 48000, 44100}, {"down_96000_44100", 96000, 44100},
    {"down_48000_16000", 48000, 16000}, {"up_8000_48000", 8000, 48000},     {"cubic_44100_44101", 44100, 44101},
};

INSTANTIATE_TEST_SUITE_P(RatePairs, SincStreamingTest, ::testing::ValuesIn(kStreamingPairs), pair_name);

// -------------------------------------------------------------------------------------------
// The 2:1 stages: where they pay, and what they let through.

TEST(SincHalfBands, RunWhereTheySaveMultiplyAdds) {
  struct Case {
    std::uint32_t rate_in, rate_out;
    std::size_t stages;
  };
  // Not at 2:1 exactly (no room for a transition), nor at odd rates, nor upwards.
  for (const Case c : {Case{44100, 48000, 0}, Case{48000, 44100, 0}, Case{88200, 44100, 0}, Case{96000, 44100, 1},
                       Case{48000, 16000, 1}, Case{48000, 8000, 2}, Case{192000, 44100, 2}, Case{96001, 44100, 0},
                       Case{256000, 1000, 6}}) {
    SincResampler resampler = make(c.rate_in, c.rate_out, 1);
    EXPECT_EQ(resampler.half_bands().size(), c.stages) << c.rate_in << " -> " << c.rate_out;
    // Each stage halves the rate the last filter sees, and the shift loses nothing here: 192000 >>
    // 2 = 48000. One more halving would give 24000, below the output rate of 44100.
    EXPECT_EQ(resampler.design().rate_in, c.rate_in >> c.stages);
  }
}

TEST(SincHalfBands, PassAndStopWhereTheLastStageNeedsThem) {
  // 96000 -> 44100: flat to the lower Nyquist frequency, 140 dB down from where a frequency
  // folds onto it.
  const HalfBandDesign design = half_band_design(96000, 44100);
  // The filter's gain at one frequency, using its symmetry: each pair of taps at +n and -n adds 2
  // * tap(n) * cos. Only odd n are visited, because a half-band filter's even taps are zero except
  // the centre one.
  const auto gain = [&](double hz) {
    double sum = design.tap(0);
    for (std::int64_t n = 1; n < static_cast<std::int64_t>(2 * design.half_odd); n += 2) {
      sum += 2.0 * design.tap(n) * std::cos(2.0 * M_PI * hz / 96000.0 * static_cast<double>(n));
    }
    // In the stopband the sum swings around zero, and the logarithm below needs its size without
    // the sign.
    return std::fabs(sum);
  };
  // 20066 Hz is about 0.91 * 22050, the edge of the converter's passband, and 22050 Hz is the
  // lower Nyquist frequency itself.
  for (double hz : {0.0, 1000.0, 15000.0, 20066.0, 22050.0}) EXPECT_NEAR(gain(hz), 1.0, 1e-6) << hz << " Hz";
  // After halving to 48000, a tone at f lands on 48000 - f, so 25950 Hz would fold onto 22050 Hz.
  // The 25 Hz steps are fine enough to follow the ripples between the filter's zeros.
  for (double hz = 48000.0 - 22050.0; hz <= 48000.0; hz += 25.0) EXPECT_LT(20.0 * std::log10(gain(hz)), -140.0) << hz << " Hz";
  EXPECT_EQ(design.taps() % kSincTapMultiple, 0u);
}

// -------------------------------------------------------------------------------------------
// Latency and the flush.

TEST(SincResampler, FirstFrameWaitsForTheLookaheadOnly) {
  SincResampler resampler = make(44100, 48000, 1);
  // p_0 = 0: frame 0 needs input frames 0 .. T.
  EXPECT_EQ(resampler.lookahead_frames(), resampler.design().half_taps);
  EXPECT_EQ(resampler.input_needed(1), resampler.lookahead_frames() + 1);
  EXPECT_TRUE(resampler.exact_table());
}

TEST(SincResampler, EqualRatesGiveTheInputBackBitForBit) {
  // Values no filter passes unchanged: signed zero, infinities, NaN, the smallest subnormal.
  const float specials[] = {-0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
  Planes in = noise(2, 9001, 4);
  // Spreads the specials over both channels, at frames 100, 1077, 2054, 3031 and 4008, well inside
  // the 9001.
  for (std::size_t i = 0; i < std::size(specials); ++i) in[i % 2][100 + 977 * i] = specials[i];
  SincResampler resampler = make(48000, 48000, 2);
  const Planes out = one_piece(resampler, in);
  for (std::size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(out[c].size(), in[c].size());
    // Compares bytes, because NaN never equals itself and -0.0 equals 0.0 under ==. The size check
    // before it keeps memcmp within both buffers.
    EXPECT_EQ(std::memcmp(out[c].data(), in[c].data(), in[c].size() * sizeof(float)), 0) << "channel " << c;
  }
}

TEST(SincResampler, FlushGivesSilenceLongAfterTheInput) {
  SincResampler resampler = make(48000, 44100, 2);
  const Planes in = noise(2, 1000, 3);
  // Prefilled with 5.0, so the zeros expected below must really have been written by the flush.
  Planes out(2, std::vector<float>(100000, 5.0f));
  // Offers far more room than 1000 input frames can fill; process() has to stop where its
  // lookahead runs out and leave the rest to the flush.
  auto counts = resampler.process(views(in, 0, 1000), views(out, 0, 100000));
  ASSERT_TRUE(counts.ok());
  const std::size_t before = counts.value().frames_produced;
  auto flushed = resampler.flush(views(out, before, 100000 - before));
  ASSERT_TRUE(flushed.ok());
  EXPECT_EQ(flushed.value(), 100000 - before);
  // Past the input and the filter's reach, exact zeros.
  for (std::size_t k = 2000; k < 100000; ++k) ASSERT_EQ(out[0][k], 0.0f) << k;
  // Frame 900 lies at input position 979.6, still inside the noise, so a converter that only ever
  // wrote zeros would fail here.
  EXPECT_NE(out[1][900], 0.0f);
}

// -------------------------------------------------------------------------------------------
// Refused set-ups and calls, with their texts.

struct SetupCase {
  const char* name;
  std::uint32_t rate_in;
  std::uint32_t rate_out;
  std::size_t channels;
  const char* text;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class SincSetupErrorTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SincSetupErrorTest, IsRefusedWithItsText) {
  const SetupCase& c = GetParam();
  auto made = SincResampler::create(c.rate_in, c.rate_out, c.channels);
  ASSERT_FALSE(made.ok());
  // The whole text is compared, so the reported rates and the wording are both part of what is
  // tested.
  EXPECT_EQ(error_text(made.error()), c.text);
}

// The bad rates sit just outside the limits. 256001 to 1000 is a ratio of 256.001, which a
// truncating division would take for an allowed 256.
const SetupCase kSetupCases[] = {
    {"input_rate_zero", 0, 48000, 2,
     "Input and output sample rates must both be whole numbers from 1 to 768000. Provided input: 0, provided output: 48000"},
    {"output_rate_zero", 48000, 0, 2,
     "Input and output sample rates must both be whole numbers from 1 to 768000. Provided input: 48000, provided output: 0"},
    {"input_rate_too_high", 768001, 48000, 2,
     "Input and output sample rates must both be whole numbers from 1 to 768000. Provided input: 768001, provided output: 48000"},
    {"output_rate_too_high", 48000, 768001, 1,
     "Input and output sample rates must both be whole numbers from 1 to 768000. Provided input: 48000, provided output: 768001"},
    {"downsampling_too_steep", 256001, 1000, 1, "Input sample rate 256001 is more than 256 times the output sample rate 1000"},
    {"no_channels", 44100, 48000, 0, "Channel count must be at least 1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SincSetupErrorTest, ::testing::ValuesIn(kSetupCases),
                         [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

TEST(SincResampler, AcceptsTheLimitsThemselves) {
  // Covers both ends of the rate range and the steepest ratio, 256:1, at two scales (256000 to
  // 1000 and 768000 to 3000). 1 to 768000 shows that the ratio limit does not apply upwards.
  for (auto [in, out] : {std::pair{1u, 1u}, {768000u, 768000u}, {256000u, 1000u}, {1u, 768000u}, {768000u, 3000u}}) {
    EXPECT_TRUE(SincResampler::create(in, out, 1).ok()) << in << " -> " << out;
  }
}

TEST(SincResampler, RefusedCallsChangeNothing) {
  SincResampler resampler = make(44100, 48000, 2);
  // Three planes for a converter of two channels: passing them all gives the wrong count, picking
  // two gives a valid set.
  const Planes in = noise(3, 500, 1);
  Planes out(3, std::vector<float>(500));
  // The spans point into `in` and `out`, which must stay as they are until every call has run.
  struct Call {
    std::vector<std::span<const float>> inputs;
    std::vector<std::span<float>> outputs;
    const char* text;
  };
  std::vector<Call> calls;
  // Both sides have three channels here, and the text shows that the input is checked first. The
  // next call has a valid input, so it gets as far as the output check.
  calls.push_back({views(in, 0, 500), views(out, 0, 500), "Wrong number of channels 3 in input, expected 2"});
  calls.push_back({{views(in, 0, 500)[0], views(in, 0, 500)[1]}, views(out, 0, 500),
                   "Wrong number of channels 3 in output, expected 2"});
  // Channel 0 sets the expected length, so a shorter channel 1 is the one reported.
  calls.push_back({{views(in, 0, 500)[0], views(in, 0, 499)[1]}, {views(out, 0, 500)[0], views(out, 0, 500)[1]},
                   "Input channel 1 holds 499 frames, expected 500"});
  calls.push_back({{views(in, 0, 500)[0], views(in, 0, 500)[1]}, {views(out, 0, 500)[0], views(out, 0, 1)[1]},
                   "Output channel 1 holds 1 frames, expected 500"});
  for (const Call& call : calls) {
    auto result = resampler.process(call.inputs, call.outputs);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_text(result.error()), call.text);
  }
  auto flushed = resampler.flush(views(out, 0, 500));
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(error_text(flushed.error()), "Wrong number of channels 3 in output, expected 2");
  // Nothing written, and the first frame still needs the full lookahead plus one: the refused
  // calls took no input and the refused flush did not end the stream.
  EXPECT_EQ(resampler.frames_written(), 0u);
  EXPECT_EQ(resampler.input_needed(1), resampler.lookahead_frames() + 1);

  // After a flush only empty input is taken, until a reset.
  const Planes in2 = noise(2, 10, 2);
  Planes out2(2, std::vector<float>(10));
  // Flushing a stream that never had input is allowed, and it ends the stream all the same.
  ASSERT_TRUE(resampler.flush(views(out2, 0, 10)).ok());
  auto late = resampler.process(views(in2, 0, 1), views(out2, 0, 10));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(error_text(late.error()), "Input after the end of the stream: reset it first");
  // The end of the stream bars new frames, not calls: with zero input frames the same outputs are
  // accepted.
  EXPECT_TRUE(resampler.process(views(in2, 0, 0), views(out2, 0, 10)).ok());
  resampler.reset();
  // The very call that was refused above goes through once the stream has been reset.
  EXPECT_TRUE(resampler.process(views(in2, 0, 1), views(out2, 0, 10)).ok());
}

}  // namespace
}  // namespace ostrel::engine
