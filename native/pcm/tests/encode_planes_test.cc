// encode_planes against interleave() followed by the span encoders: every encoding and 16-bit
// rule, with and without dither, for one plane (encoded in place), the fixed layouts, odd
// channel counts, runs longer than a stack block, and frames wider than one.
#include "pcm/pcm_encode.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::helpers {
namespace {

ChannelPlanes planes_of(std::size_t channels, std::size_t frames) {
  std::mt19937 generator(static_cast<std::uint32_t>(channels * 131 + frames));
  std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
  ChannelPlanes planes(channels, std::vector<float>(frames));
  for (auto& plane : planes) {
    for (float& v : plane) v = sample(generator);
  }
  // With three frames or more this index falls inside the run the test encodes: for 3 frames it is
  // frame 1, the only one encoded.
  planes[0][frames / 2] = std::numeric_limits<float>::quiet_NaN();
  return planes;
}

// For I16 a set dither flag wins over the rule; F32 ignores both.
struct Rule {
  SampleEncoding encoding;
  I16Rule rule;
  bool dither;
};

// The reference bytes: the whole run is interleaved and encoded in one call each, so no block
// boundary can affect them.
std::vector<std::uint8_t> expected_bytes(const ChannelPlanes& planes, std::size_t first, std::size_t count,
                                         const Rule& rule) {
  std::vector<float> interleaved(count * planes.size());
  interleave(planes, first, count, interleaved.data());
  std::vector<std::uint8_t> bytes(interleaved.size() * sample_width(rule.encoding));
  // Same seed as the test's own dither, and new on each call, so both streams start at their first
  // value.
  TpdfDither dither(11);
  if (rule.encoding == SampleEncoding::F32) {
    encode_f32(interleaved, bytes.data());
  } else if (rule.dither) {
    encode_i16_dithered(interleaved, bytes.data(), dither);
  } else if (rule.rule == I16Rule::Round) {
    encode_i16_rounded(interleaved, bytes.data());
  } else {
    encode_i16(interleaved, bytes.data());
  }
  return bytes;
}

TEST(EncodePlanes, MatchesInterleavingThenEncoding) {
  const Rule rules[] = {{SampleEncoding::F32, I16Rule::Round, false},
                        {SampleEncoding::I16, I16Rule::Truncate, false},
                        {SampleEncoding::I16, I16Rule::Round, false},
                        {SampleEncoding::I16, I16Rule::Round, true}};
  struct Shape {
    std::size_t channels;
    std::size_t frames;
  };
  // With blocks of 2048 samples, 3 channels give 682 frames a block, so 1498 frames split into
  // 682, 682 and 134, and the dither resumes mid-lane after 2046 values. A frame of 2049 channels
  // splits into 2048 samples and 1.
  const Shape shapes[] = {{1, 9000}, {2, 5000}, {3, 1500}, {8, 700}, {2049, 3}, {4100, 2}};
  for (const Shape& shape : shapes) {
    const ChannelPlanes planes = planes_of(shape.channels, shape.frames);
    const std::size_t first = 1;
    // Leaving out the first and last frames makes a wrongly applied offset show up.
    const std::size_t count = shape.frames - 2;
    for (const Rule& rule : rules) {
      TpdfDither dither(11);
      std::vector<std::uint8_t> bytes(count * shape.channels * sample_width(rule.encoding));
      encode_planes(planes, first, count, rule.encoding, rule.rule, rule.dither ? &dither : nullptr, bytes.data());
      // Comparing bytes rather than floats lets the NaN sample match by its bit pattern.
      EXPECT_EQ(bytes, expected_bytes(planes, first, count, rule))
          << shape.channels << " channels, encoding " << static_cast<int>(rule.encoding) << ", rule "
          << static_cast<int>(rule.rule) << ", dither " << rule.dither;
    }
  }
}

}  // namespace
}  // namespace ostrel::helpers
