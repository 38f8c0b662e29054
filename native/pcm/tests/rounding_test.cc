// The rounding and dithered 16-bit encoders against a plain oracle (std::nearbyint of the
// clamped single-precision product, in the default rounding mode), on sizes around the vector
// widths, the dither lanes and the dither block; and TpdfDither's sequence: its distribution,
// its independence from how it is cut into calls, restart() and the seed.
#include "pcm/pcm_encode.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::helpers {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::int16_t oracle(float product) {
  if (product != product) return 0;
  const float held = std::fmin(std::fmax(product, -32768.0f), 32767.0f);
  return static_cast<std::int16_t>(std::nearbyint(held));
}

std::vector<std::int16_t> values_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> values(bytes.size() / 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return values;
}

// Loud and quiet samples, with the ends of the range, past them, and NaN among them.
std::vector<float> signal(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> loud(-1.1f, 1.1f);
  std::uniform_real_distribution<float> quiet(-4.0f / 32767.0f, 4.0f / 32767.0f);
  const float specials[] = {1.0f, -1.0f, 2.0f, -2.0f, kInf, -kInf, kNaN, 0.0f, -0.0f};
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = i % 13 == 5 ? specials[i % 9] : (i % 2 == 0 ? loud(generator) : quiet(generator));
  }
  return samples;
}

struct Case {
  const char* name;
  float sample;
  std::int16_t expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ToI16Rounded : public ::testing::TestWithParam<Case> {};

TEST_P(ToI16Rounded, RoundsToNearestAndSaturates) {
  EXPECT_EQ(to_i16_rounded(GetParam().sample), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToI16Rounded,
    ::testing::Values(Case{"one", 1.0f, 32767}, Case{"minus_one", -1.0f, -32767},
                      // 0.25 * 32767 = 8191.75: truncation gives 8191.
                      Case{"quarter_rounds_up", 0.25f, 8192}, Case{"minus_quarter_rounds_down", -0.25f, -8192},
                      Case{"a third of a step", 1.0f / 3.0f / 32767.0f, 0},
                      Case{"two thirds of a step", 2.0f / 3.0f / 32767.0f, 1},
                      Case{"minus two thirds", -2.0f / 3.0f / 32767.0f, -1},
                      Case{"product exactly -32768", -1.000030517578125f, -32768},
                      Case{"product past 32767.5 saturates", 32767.7f / 32767.0f, 32767},
                      Case{"two saturates", 2.0f, 32767}, Case{"minus two saturates", -2.0f, -32768},
                      Case{"inf", kInf, 32767}, Case{"minus_inf", -kInf, -32768}, Case{"nan", kNaN, 0},
                      Case{"minus_zero", -0.0f, 0}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Samples whose product is exactly k + 0.5 go to the even neighbour, on both sides of zero.
TEST(I16Rounding, TiesGoToEven) {
  int ties_up = 0;
  int ties_down = 0;
  for (int k = -32768; k < 32767; ++k) {
    const float half = static_cast<float>(k) + 0.5f;
    const float sample = half / 32767.0f;
    if (sample * 32767.0f != half) continue;
    const std::int16_t even = static_cast<std::int16_t>(k % 2 == 0 ? k : k + 1);
    ASSERT_EQ(to_i16_rounded(sample), even) << "product " << half;
    (even > half ? ties_up : ties_down) += 1;
  }
  EXPECT_GT(ties_up, 1000);
  EXPECT_GT(ties_down, 1000);
}

TEST(I16Rounding, EncoderMatchesTheOracleAtEverySize) {
  for (const std::size_t count : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 1000u}) {
    const std::vector<float> samples = signal(count, static_cast<std::uint32_t>(count));
    std::vector<std::uint8_t> bytes(2 * count);
    encode_i16_rounded(samples, bytes.data());
    const std::vector<std::int16_t> values = values_of(bytes);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(values[i], oracle(samples[i] * 32767.0f)) << "sample " << i << " of " << count;
      ASSERT_EQ(values[i], to_i16_rounded(samples[i]));
    }
  }
}

// The eight-at-a-time paths against the oracle (rounding) and to_i16_sample (truncation) over
// the whole float line: a stride through every bit pattern (NaNs, infinities, subnormals, both
// zeros), and the few floats around every product tie k + 0.5 and around both ends, in one call
// so that nearly all go through vectors.
TEST(I16Rounding, EncoderMatchesTheOracleAcrossTheFloats) {
  std::vector<float> samples;
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4099) {
    samples.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  for (int k = -32770; k <= 32769; ++k) {
    float sample = (static_cast<float>(k) + 0.5f) / 32767.0f;
    for (int step = 0; step < 3; ++step) sample = std::nextafter(sample, -kInf);
    for (int step = 0; step < 7; ++step) {
      samples.push_back(sample);
      sample = std::nextafter(sample, kInf);
    }
  }
  std::vector<std::uint8_t> bytes(2 * samples.size());
  encode_i16_rounded(samples, bytes.data());
  const std::vector<std::int16_t> values = values_of(bytes);
  std::vector<std::uint8_t> truncated_bytes(2 * samples.size());
  encode_i16(samples, truncated_bytes.data());
  const std::vector<std::int16_t> truncated = values_of(truncated_bytes);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(values[i], oracle(samples[i] * 32767.0f)) << "sample " << samples[i] << " at " << i;
    ASSERT_EQ(truncated[i], to_i16_sample(samples[i])) << "sample " << samples[i] << " at " << i;
  }
}

// Sample i gets dither value i: the oracle takes the values from a dither of the same seed.
TEST(I16Dither, EncoderAddsTheSequenceThenRounds) {
  for (const std::size_t count : {1u, 7u, 8u, 9u, 511u, 512u, 513u, 1500u}) {
    const std::vector<float> samples = signal(count, 7);
    TpdfDither dither(42);
    TpdfDither same(42);
    std::vector<float> values(count);
    same.fill(values);
    std::vector<std::uint8_t> bytes(2 * count);
    encode_i16_dithered(samples, bytes.data(), dither);
    const std::vector<std::int16_t> encoded = values_of(bytes);
    for (std::size_t i = 0; i < count; ++i) {
      const float product = samples[i] * 32767.0f;
      ASSERT_EQ(encoded[i], oracle(product + values[i])) << "sample " << i << " of " << count;
    }
  }
}

// Dither of up to one step either way cannot lift a saturated sample off the end it is at, and
// moves one at full scale by at most one step.
TEST(I16Dither, SaturatesAtFullScale) {
  const std::vector<float> samples = {2.0f, -2.0f, kInf, -kInf, 1.0f, -1.000030517578125f, kNaN};
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    TpdfDither dither(seed);
    std::vector<std::uint8_t> bytes(2 * samples.size());
    encode_i16_dithered(samples, bytes.data(), dither);
    const std::vector<std::int16_t> v = values_of(bytes);
    EXPECT_EQ(v[0], 32767);
    EXPECT_EQ(v[1], -32768);
    EXPECT_EQ(v[2], 32767);
    EXPECT_EQ(v[3], -32768);
    EXPECT_GE(v[4], 32766);
    EXPECT_LE(v[5], -32767);
    EXPECT_EQ(v[6], 0);
  }
}

std::vector<float> sequence(std::uint32_t seed, std::size_t count) {
  TpdfDither dither(seed);
  std::vector<float> values(count);
  dither.fill(values);
  return values;
}

// The values lie in (-1, 1) on the grid of 2^-16, with the mean, the variance (1/12 + 1/12) and
// the shape of a triangle: three quarters of them within half a step of 0.
TEST(TpdfDither, ValuesAreTriangular) {
  const std::vector<float> values = sequence(0, 1 << 20);
  double sum = 0;
  double squares = 0;
  std::size_t inner = 0;
  for (const float v : values) {
    ASSERT_GT(v, -1.0f);
    ASSERT_LT(v, 1.0f);
    ASSERT_EQ(std::ldexp(v, 16), std::round(std::ldexp(v, 16)));
    sum += v;
    squares += double{v} * v;
    inner += std::fabs(v) < 0.5f ? 1 : 0;
  }
  const double n = static_cast<double>(values.size());
  EXPECT_NEAR(sum / n, 0.0, 0.002);
  EXPECT_NEAR(squares / n, 1.0 / 6.0, 0.001);
  EXPECT_NEAR(static_cast<double>(inner) / n, 0.75, 0.002);
}

// Neighbouring values are uncorrelated: the sequence is white.
TEST(TpdfDither, NeighboursAreUncorrelated) {
  const std::vector<float> values = sequence(3, 1 << 20);
  for (const std::size_t lag : {1u, 2u, 7u, 8u, 9u, 16u}) {
    double product = 0;
    for (std::size_t i = lag; i < values.size(); ++i) product += double{values[i]} * values[i - lag];
    EXPECT_NEAR(product / static_cast<double>(values.size() - lag) / (1.0 / 6.0), 0.0, 0.01) << "lag " << lag;
  }
}

TEST(TpdfDither, SequenceDoesNotDependOnTheCalls) {
  const std::vector<float> whole = sequence(9, 3000);
  TpdfDither dither(9);
  std::vector<float> pieces;
  std::size_t size = 1;
  while (pieces.size() < whole.size()) {
    std::vector<float> piece(std::min(size, whole.size() - pieces.size()));
    dither.fill(piece);
    pieces.insert(pieces.end(), piece.begin(), piece.end());
    size = size * 3 % 37 + 1;
  }
  EXPECT_EQ(pieces, whole);
}

TEST(TpdfDither, RestartRepeatsAndTheSeedChangesTheSequence) {
  TpdfDither dither(5);
  std::vector<float> first(100);
  dither.fill(first);
  std::vector<float> more(13);
  dither.fill(more);
  dither.restart();
  std::vector<float> again(100);
  dither.fill(again);
  EXPECT_EQ(again, first);
  EXPECT_NE(sequence(6, 100), first);
  // The seed that maps a lane's state to 0 still dithers on that lane.
  for (const std::uint32_t seed : {0u, 0x61C88647u, 0xFFFFFFFFu}) {
    const std::vector<float> values = sequence(seed, 64);
    for (std::size_t lane = 0; lane < TpdfDither::kLanes; ++lane) {
      bool moves = false;
      for (std::size_t i = lane + TpdfDither::kLanes; i < values.size(); i += TpdfDither::kLanes) {
        moves = moves || values[i] != values[lane];
      }
      EXPECT_TRUE(moves) << "seed " << seed << " lane " << lane;
    }
  }
}

}  // namespace
}  // namespace ostrel::helpers
