// StreamResampler: what a flushed stream keeps (its memory falls to what reset() needs, and
// reset() gives the same stream again), calls given less room than their output (the same
// bytes, held back and given later), the whole-number bounds at the edge of the numbers a
// JavaScript number holds exactly, and how I16 output is encoded: truncated (Lagrange), rounded
// (High), dithered (either), the dither independent of the pieces.
#include "pipeline/stream_resampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct MemoryCase {
  const char* name;
  StreamQuality quality;
  std::size_t channels;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class FlushedMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

std::unique_ptr<StreamResampler> make(StreamQuality quality, std::size_t channels, std::uint32_t in = 44100,
                                      std::uint32_t out = 48000) {
  std::string error;
  auto stream = StreamResampler::create({in, out, channels, helpers::SampleEncoding::F32, quality}, error);
  EXPECT_TRUE(stream) << error;
  return stream;
}

std::vector<std::uint8_t> run(StreamResampler& stream, const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> out(*stream.process_room_bytes(input.size()));
  out.resize(*stream.process(input, out));
  std::vector<std::uint8_t> tail(*stream.needed_output_bytes(0));
  tail.resize(stream.flush(tail));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST_P(FlushedMemoryTest, KeepsOnlyWhatResetNeeds) {
  const auto& c = GetParam();
  auto stream = make(c.quality, c.channels);
  std::vector<std::uint8_t> input(4 * c.channels * 50000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 % 61);
  const std::size_t fresh = stream->memory_bytes();
  std::vector<std::uint8_t> out(*stream->process_room_bytes(input.size()));
  ASSERT_TRUE(stream->process(input, out));
  const std::size_t working = stream->memory_bytes();
  EXPECT_GE(working, fresh);
  std::vector<std::uint8_t> tail(*stream->needed_output_bytes(0));
  stream->flush(tail);
  // The run buffers (a run of output and of decoded input per channel) are the bulk; what stays
  // is the state and, for High, the filter table.
  EXPECT_LT(stream->memory_bytes() * 2, fresh) << stream->memory_bytes() << " of " << fresh;
  stream->reset();
  EXPECT_EQ(run(*stream, input), run(*make(c.quality, c.channels), input));
}

INSTANTIATE_TEST_SUITE_P(Streams, FlushedMemoryTest,
                         ::testing::Values(MemoryCase{"LagrangeStereo", StreamQuality::Lagrange, 2},
                                           MemoryCase{"LagrangeEight", StreamQuality::Lagrange, 8},
                                           MemoryCase{"HighStereo", StreamQuality::High, 2},
                                           MemoryCase{"HighEight", StreamQuality::High, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoomCase {
  const char* name;
  StreamQuality quality;
  std::uint32_t in;
  std::uint32_t out;
  std::size_t channels;
  std::size_t frames;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class SmallRoomTest : public ::testing::TestWithParam<RoomCase> {};

// step() and flush() into rooms from one frame up, chunks of any size: the bytes of calls with
// room enough. The 1 -> 512 Hz Lagrange case fills the room with whole runs still to end.
TEST_P(SmallRoomTest, GivesTheBytesOfRoomEnough) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> input(4 * c.channels * c.frames + 3);
  std::mt19937 random(7);
  for (std::size_t i = 0; i + 4 <= input.size(); i += 4) {
    const float sample = std::uniform_real_distribution<float>(-0.5F, 0.5F)(random);
    std::memcpy(&input[i], &sample, 4);
  }
  const auto expected = run(*make(c.quality, c.channels, c.in, c.out), input);
  const std::size_t frame = 4 * c.channels;
  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{500}}) {
    auto stream = make(c.quality, c.channels, c.in, c.out);
    std::vector<std::uint8_t> got;
    const auto room_size = [&] { return frame * (1 + random() % most) + random() % 3; };
    std::size_t at = 0;
    while (at < input.size()) {
      const std::size_t end = std::min(input.size(), at + 1 + random() % 5000);
      std::span<const std::uint8_t> chunk(input.data() + at, end - at);
      for (;;) {
        std::vector<std::uint8_t> room(room_size());
        const auto step = stream->step(chunk, room);
        got.insert(got.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(step.written));
        chunk = chunk.subspan(step.taken);
        if (chunk.empty() && !step.more) break;
        ASSERT_TRUE(step.taken > 0 || step.written > 0) << "no progress";
      }
      at = end;
    }
    while (!stream->flushed()) {
      std::vector<std::uint8_t> room(room_size());
      const std::size_t written = stream->flush(room);
      // Only the call that ends the stream may give nothing (process() gave it all before).
      ASSERT_TRUE(written > 0 || stream->flushed()) << "no progress";
      EXPECT_EQ(stream->flushing(), !stream->flushed());
      got.insert(got.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(written));
    }
    EXPECT_EQ(got, expected) << "rooms of up to " << most << " frames";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SmallRoomTest,
    ::testing::Values(RoomCase{"LagrangeStereo", StreamQuality::Lagrange, 44100, 48000, 2, 20000},
                      RoomCase{"LagrangeSteep", StreamQuality::Lagrange, 1, 512, 3, 60},
                      RoomCase{"LagrangeDown", StreamQuality::Lagrange, 48000, 8000, 5, 20000},
                      RoomCase{"HighStereo", StreamQuality::High, 44100, 48000, 2, 20000},
                      RoomCase{"HighMono", StreamQuality::High, 8000, 96000, 1, 3000},
                      RoomCase{"HighSteep", StreamQuality::High, 1, 48000, 2, 3},
                      RoomCase{"HighDown", StreamQuality::High, 48000, 8000, 5, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamBounds, PastTheExactNumbersThereIsNoAnswer) {
  auto steep = make(StreamQuality::High, 255, 1, 768000);
  const auto at_zero = steep->max_output_bytes(0);
  ASSERT_TRUE(at_zero);
  EXPECT_FALSE(steep->max_output_bytes(kMaxExactBytes));
  EXPECT_FALSE(steep->needed_output_bytes(kMaxExactBytes));
  EXPECT_FALSE(steep->max_output_bytes(std::uint64_t{1} << 40));
  const auto below = steep->max_output_bytes(1'000'000'000);
  ASSERT_TRUE(below);
  EXPECT_GT(*below, *at_zero);
  // An ordinary ratio is exact to the last byte at the edge: ceil((N + 17) * 48000 / 44100)
  // frames, the delay of 4 and two more, for N = floor(bytes / 4) frames.
  auto plain = make(StreamQuality::Lagrange, 1);
  const std::uint64_t bytes = kMaxExactBytes / 2;
  const std::uint64_t frames = bytes / 4 + 17;
  const std::uint64_t whole = frames / 44100 * 48000 + (frames % 44100 * 48000 + 44099) / 44100;
  EXPECT_EQ(plain->max_output_bytes(bytes), (whole + 4 + 2) * 4);
}

struct I16Case {
  const char* name;
  StreamQuality quality;
  helpers::Dither dither;
};

void PrintTo(const I16Case& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<StreamResampler> make_i16(const I16Case& c, std::uint32_t seed = 0) {
  std::string error;
  auto stream = StreamResampler::create(
      {44100, 48000, 2, helpers::SampleEncoding::I16, c.quality, c.dither, seed}, error);
  EXPECT_TRUE(stream) << error;
  return stream;
}

// A stereo signal that rings past full scale on the left and is quiet on the right.
std::vector<std::uint8_t> i16_input(std::size_t frames) {
  std::vector<std::uint8_t> bytes(frames * 4);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto left = static_cast<std::int16_t>((i >> 5) & 1 ? 32767 : -32768);
    const auto right = static_cast<std::int16_t>(static_cast<int>(i * 37 % 23) - 11);
    std::memcpy(&bytes[4 * i], &left, 2);
    std::memcpy(&bytes[4 * i + 2], &right, 2);
  }
  return bytes;
}

// The same stream's frames as floats, from the same I16 input.
std::vector<float> f32_output(StreamQuality quality, const std::vector<std::uint8_t>& i16) {
  std::string error;
  auto stream = StreamResampler::create({44100, 48000, 2, helpers::SampleEncoding::F32, quality}, error);
  std::vector<std::uint8_t> f32(i16.size() * 2);
  for (std::size_t i = 0; i < i16.size() / 2; ++i) {
    std::int16_t v = 0;
    std::memcpy(&v, &i16[2 * i], 2);
    const float sample = static_cast<float>(v) / 32767.0f;
    std::memcpy(&f32[4 * i], &sample, 4);
  }
  const std::vector<std::uint8_t> bytes = run(*stream, f32);
  std::vector<float> floats(bytes.size() / 4);
  std::memcpy(floats.data(), bytes.data(), bytes.size());
  return floats;
}

// Fed in pieces of changing sizes, some inside a sample.
std::vector<std::uint8_t> run_in_pieces(StreamResampler& stream, const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  std::size_t size = 1;
  while (at < input.size()) {
    const std::size_t piece = std::min(size, input.size() - at);
    std::vector<std::uint8_t> room(*stream.needed_output_bytes(piece));
    room.resize(stream.process({input.data() + at, piece}, room).value());
    out.insert(out.end(), room.begin(), room.end());
    at += piece;
    size = size * 7 % 3001 + 1;
  }
  std::vector<std::uint8_t> tail(*stream.needed_output_bytes(0));
  tail.resize(stream.flush(tail));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

class I16OutputTest : public ::testing::TestWithParam<I16Case> {};

// Each rule over the stream's own floats gives its I16 bytes, in one call or in many.
TEST_P(I16OutputTest, EncodesTheStreamsFloatsByItsRule) {
  const I16Case& c = GetParam();
  const std::vector<std::uint8_t> input = i16_input(20000);
  const std::vector<float> floats = f32_output(c.quality, input);
  std::vector<std::uint8_t> expected(floats.size() * 2);
  helpers::TpdfDither dither(0);
  if (c.dither == helpers::Dither::Tpdf) {
    helpers::encode_i16_dithered(floats, expected.data(), dither);
  } else if (c.quality == StreamQuality::High) {
    helpers::encode_i16_rounded(floats, expected.data());
  } else {
    helpers::encode_i16(floats, expected.data());
  }
  EXPECT_EQ(run(*make_i16(c), input), expected);
  EXPECT_EQ(run_in_pieces(*make_i16(c), input), expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, I16OutputTest,
                         ::testing::Values(I16Case{"LagrangeTruncates", StreamQuality::Lagrange, helpers::Dither::None},
                                           I16Case{"HighRounds", StreamQuality::High, helpers::Dither::None},
                                           I16Case{"LagrangeDithered", StreamQuality::Lagrange, helpers::Dither::Tpdf},
                                           I16Case{"HighDithered", StreamQuality::High, helpers::Dither::Tpdf}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(I16Dither, ResetRestartsTheSequenceAndTheSeedChangesIt) {
  const I16Case c{"HighDithered", StreamQuality::High, helpers::Dither::Tpdf};
  const std::vector<std::uint8_t> input = i16_input(5000);
  auto stream = make_i16(c);
  const std::vector<std::uint8_t> first = run(*stream, input);
  stream->reset();
  EXPECT_EQ(run(*stream, input), first);
  EXPECT_NE(run(*make_i16(c, 1), input), first);
}

}  // namespace
}  // namespace ostrel
