// PCM conversion: value mappings, the split into planes, files read to their end through the
// buffer, and encoding back to bytes.
#include "files/byte_source.h"
#include "pcm/pcm_decode.h"
#include "pcm/pcm_encode.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "files/file_io.h"
#include "testing/test_support.h"
#include "testing/whole_signal.h"

namespace ostrel::helpers {
namespace {

using testing::i16_buffer_to_vecs;
using testing::f32_buffer_to_vecs;
using testing::i16_vec_to_bytes;
using testing::f32_vec_to_bytes;

using testing::bits_of;
using testing::patterned_bytes;
using testing::CapturedLog;
using testing::TempDir;

enum class Encoding { I16, F32 };

ChannelPlanes decode_span(Encoding encoding, std::span<const std::uint8_t> bytes, std::size_t channels) {
  return encoding == Encoding::I16 ? i16_buffer_to_vecs(bytes, channels) : f32_buffer_to_vecs(bytes, channels);
}

// A pipe or device is read to its end, then decoded as bytes in memory.
ChannelPlanes decode_fd(Encoding encoding, int fd, std::size_t channels) {
  FileByteSource source(fd);
  WholeFile whole = read_to_end(source);
  EXPECT_EQ(whole.error, std::nullopt);
  return decode_span(encoding, whole.bytes, channels);
}

ChannelPlanes decode_file(Encoding encoding, const std::vector<std::uint8_t>& bytes, std::size_t channels) {
  TempDir dir;
  const std::string path = dir.file("input.raw");
  testing::write_file(path, bytes);
  OpenedFile file = open_for_reading(path);
  EXPECT_TRUE(file.fd.valid()) << file.error;
  return decode_fd(encoding, file.fd.get(), channels);
}

TEST(PcmValues, I16BytesDecodeToFloat) {
  const struct {
    std::uint8_t low, high;
    double expected;
  } cases[] = {
      {0x00, 0x80, -1.000030517578125},
      {0xFF, 0x7F, 1.0},
      {0x01, 0x00, 3.0518509447574615e-05},
      {0x00, 0x40, 0.5000152587890625},
      {0x00, 0x00, 0.0},
  };
  for (const auto& c : cases) {
    const std::uint8_t bytes[] = {c.low, c.high};
    const ChannelPlanes planes = i16_buffer_to_vecs(bytes, 1);
    ASSERT_EQ(planes.size(), 1u);
    ASSERT_EQ(planes[0].size(), 1u);
    EXPECT_EQ(static_cast<double>(planes[0][0]), c.expected) << std::hex << int{c.low} << " " << int{c.high};
  }
}

// Bit patterns pass through unchanged both ways: NaNs with sign and payload, infinities,
// negative zero and subnormals included.
TEST(PcmValues, F32BitPatternsPassThroughUnchanged) {
  const struct {
    std::uint8_t bytes[4];
    std::uint32_t bits;
  } cases[] = {
      {{0x00, 0x00, 0x80, 0x3F}, 0x3F800000u},  // 1.0
      {{0x00, 0x00, 0xC0, 0xFF}, 0xFFC00000u},  // negative quiet NaN
      {{0x01, 0x00, 0x80, 0x7F}, 0x7F800001u},  // signalling NaN
      {{0x00, 0x00, 0x80, 0xFF}, 0xFF800000u},  // -inf
      {{0x00, 0x00, 0x00, 0x80}, 0x80000000u},  // -0.0
      {{0x01, 0x00, 0x00, 0x00}, 0x00000001u},  // smallest subnormal
      {{0xFF, 0xFF, 0x7F, 0x7F}, 0x7F7FFFFFu},  // largest finite
  };
  for (const auto& c : cases) {
    const ChannelPlanes planes = f32_buffer_to_vecs(c.bytes, 1);
    ASSERT_EQ(planes.size(), 1u);
    ASSERT_EQ(planes[0].size(), 1u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(planes[0][0]), c.bits);
    const std::vector<std::uint8_t> encoded = f32_vec_to_bytes(planes[0]);
    EXPECT_EQ(encoded, std::vector<std::uint8_t>(std::begin(c.bytes), std::end(c.bytes))) << std::hex << c.bits;
  }
}

struct I16EncodeCase {
  const char* name;
  float sample;
  std::int16_t expected;
};

constexpr float kInf = std::numeric_limits<float>::infinity();

// Products around both ends of the range and NaN: inside (-32769, 32768) the product is truncated
// toward zero, beyond it the nearest end is kept.
const I16EncodeCase kI16EncodeCases[] = {
    {"one", 1.0f, 32767},
    {"minus one", -1.0f, -32767},
    {"half truncates 16383.5", 0.5f, 16383},
    {"minus half truncates toward zero", -0.5f, -16383},
    {"quarter", 0.25f, 8191},
    {"zero", 0.0f, 0},
    {"minus zero", -0.0f, 0},
    {"product exactly -32768", -1.000030517578125f, -32768},
    {"product -32768.96484375", -1.00006f, -32768},
    {"product just above -32769", std::nextafter(-1.00006103515625f, 0.0f), -32768},
    {"product exactly -32769 saturates", -1.00006103515625f, -32768},
    {"product just below -32769 saturates", std::nextafter(-1.00006103515625f, -2.0f), -32768},
    {"product just below 32768", std::nextafter(1.000030517578125f, 0.0f), 32767},
    {"product exactly 32768 saturates", 1.000030517578125f, 32767},
    {"product just above 32768 saturates", std::nextafter(1.000030517578125f, 2.0f), 32767},
    {"two saturates", 2.0f, 32767},
    {"minus two saturates", -2.0f, -32768},
    {"largest float saturates", std::numeric_limits<float>::max(), 32767},
    {"inf saturates", kInf, 32767},
    {"-inf saturates", -kInf, -32768},
    {"NaN is zero", std::numeric_limits<float>::quiet_NaN(), 0},
    {"negative NaN is zero", -std::numeric_limits<float>::quiet_NaN(), 0},
};

TEST(PcmValues, ToI16SampleTruncatesInsideTheRangeAndSaturatesBeyond) {
  for (const I16EncodeCase& c : kI16EncodeCases) {
    EXPECT_EQ(to_i16_sample(c.sample), c.expected) << c.name;
  }
}

// Every sample takes its two bytes, low byte first, whatever its value.
TEST(PcmValues, I16EncodingGivesTwoBytesForEverySample) {
  std::vector<float> samples;
  std::vector<std::uint8_t> expected;
  for (const I16EncodeCase& c : kI16EncodeCases) {
    samples.push_back(c.sample);
    const auto bits = static_cast<std::uint16_t>(c.expected);
    expected.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  EXPECT_EQ(i16_vec_to_bytes(samples), expected);
  const std::vector<std::uint8_t> quarter_two_and_minus_one = {0xFF, 0x1F, 0xFF, 0x7F, 0x01, 0x80};
  EXPECT_EQ(i16_vec_to_bytes(std::vector<float>{0.25f, 2.0f, -1.0f}), quarter_two_and_minus_one);
  EXPECT_TRUE(i16_vec_to_bytes({}).empty());
}

TEST(PcmValues, EveryI16ValueSurvivesDecodeAndEncode) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  const ChannelPlanes planes = i16_buffer_to_vecs(bytes, 1);
  ASSERT_EQ(planes.size(), 1u);
  ASSERT_EQ(planes[0].size(), 65536u);
  EXPECT_EQ(i16_vec_to_bytes(planes[0]), bytes);
}

TEST(PcmValues, F32EncodingIsFourLittleEndianBytesPerSample) {
  const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF};
  EXPECT_EQ(f32_vec_to_bytes(std::vector<float>{1.0f, -0.5f}), expected);
  EXPECT_TRUE(f32_vec_to_bytes({}).empty());
}

struct LayoutCase {
  const char* name;
  Encoding encoding;
  std::size_t channels;
  std::size_t byte_count;
  std::vector<std::size_t> plane_sizes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// One sample per plane, plus the second frame's first sample in plane 0.
std::vector<std::size_t> first_plane_longer(std::size_t channels) {
  std::vector<std::size_t> sizes(channels, 1);
  sizes[0] = 2;
  return sizes;
}

class PcmLayout : public ::testing::TestWithParam<LayoutCase> {};

// Plane k holds the samples n with n mod channels == k, in stream order, whatever the source.
TEST_P(PcmLayout, SplitsSamplesIntoPlanesByChannel) {
  const LayoutCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = patterned_bytes(c.byte_count);
  const auto mono = bits_of(decode_span(c.encoding, bytes, 1))[0];

  const ChannelPlanes from_span = decode_span(c.encoding, bytes, c.channels);
  const ChannelPlanes from_file = decode_file(c.encoding, bytes, c.channels);
  std::vector<std::size_t> sizes;
  for (const auto& plane : from_span) sizes.push_back(plane.size());
  EXPECT_EQ(sizes, c.plane_sizes);
  const auto span_bits = bits_of(from_span);
  for (std::size_t k = 0; k < span_bits.size(); ++k) {
    for (std::size_t i = 0; i < span_bits[k].size(); ++i) {
      ASSERT_EQ(span_bits[k][i], mono[i * c.channels + k]) << "plane " << k << " sample " << i;
    }
  }
  EXPECT_EQ(bits_of(from_file), span_bits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcmLayout,
    ::testing::Values(LayoutCase{"I16TwoChannelsThreeSamples", Encoding::I16, 2, 6, {2, 1}},
                      LayoutCase{"I16TwoChannelsOddByteIgnored", Encoding::I16, 2, 7, {2, 1}},
                      LayoutCase{"I16ThreeChannelsWholeFrames", Encoding::I16, 3, 12, {2, 2, 2}},
                      LayoutCase{"I16SingleByte", Encoding::I16, 1, 1, {0}},
                      LayoutCase{"I16Empty", Encoding::I16, 3, 0, {0, 0, 0}},
                      LayoutCase{"I16ManyChannelsPartialFrame", Encoding::I16, 255, 512, first_plane_longer(255)},
                      LayoutCase{"F32OneChannelTwoTrailingBytes", Encoding::F32, 1, 10, {2}},
                      LayoutCase{"F32ThreeChannelsThreeTrailingBytes", Encoding::F32, 3, 15, {1, 1, 1}},
                      LayoutCase{"F32FourChannelsWholeFrames", Encoding::F32, 4, 32, {2, 2, 2, 2}},
                      LayoutCase{"F32TwoChannelsPartialFrame", Encoding::F32, 2, 20, {3, 2}},
                      // Frames four at a time, then the rest one at a time and a partial frame.
                      LayoutCase{"I16FourChannelsBlocksAndTail", Encoding::I16, 4, 2 * 4 * 9 + 2, {10, 9, 9, 9}},
                      LayoutCase{"F32EightChannelsBlocksAndTail", Encoding::F32, 8, 4 * 8 * 7 + 4 * 3 + 1,
                                 {8, 8, 8, 7, 7, 7, 7, 7}},
                      LayoutCase{"F32Empty", Encoding::F32, 2, 0, {0, 0}},
                      LayoutCase{"I16NoChannels", Encoding::I16, 0, 64, {}},
                      LayoutCase{"F32NoChannels", Encoding::F32, 0, 64, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// I16 decoding announces itself before reading, so an empty source logs too; F32 decoding logs
// nothing.
TEST(PcmLogging, OnlyI16DecodingLogsItsChannelCount) {
  CapturedLog log;
  EXPECT_EQ(i16_buffer_to_vecs({}, 1), ChannelPlanes(1));
  log_i16_decoding(2);
  EXPECT_EQ(f32_buffer_to_vecs({}, 3), ChannelPlanes(3));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("DEBUG ostrel_resampler_native_velisto::helpers] "), std::string::npos) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("] i16_buffer_to_vecs conversion of " + std::to_string(i + 1) + " channels"))
        << lines[i];
  }
}

// Writes `bytes` into a pipe in chunks of the given sizes, each only once the reader has
// drained the one before, so reads return odd amounts and samples straddle refills. The total
// stays below the pipe's capacity, so a reader that stops early cannot block the writer.
class ChunkedPipe {
 public:
  ChunkedPipe(std::vector<std::uint8_t> bytes, std::vector<std::size_t> chunks) {
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
    read_fd_ = UniqueFd(fds[0]);
    writer_ = std::thread([bytes = std::move(bytes), chunks = std::move(chunks), write_fd = fds[1], read_fd = fds[0]] {
      std::size_t at = 0;
      for (std::size_t chunk : chunks) {
        chunk = std::min(chunk, bytes.size() - at);
        for (std::size_t done = 0; done < chunk;) {
          const ssize_t count = ::write(write_fd, bytes.data() + at + done, chunk - done);
          if (count <= 0) break;
          done += static_cast<std::size_t>(count);
        }
        at += chunk;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int pending = 1;
        while (::ioctl(read_fd, FIONREAD, &pending) == 0 && pending > 0 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
      ::close(write_fd);
    });
  }
  ~ChunkedPipe() { writer_.join(); }

  int read_fd() const { return read_fd_.get(); }

 private:
  UniqueFd read_fd_;
  std::thread writer_;
};

TEST(PcmFileSource, SamplesSplitAcrossReadsDecodeAsFromMemory) {
  const std::vector<std::uint8_t> bytes = patterned_bytes(20011);
  const std::vector<std::size_t> chunks = {8191, 1, 3, 8190, 5, 7, 2, 8192};
  for (const Encoding encoding : {Encoding::I16, Encoding::F32}) {
    SCOPED_TRACE(encoding == Encoding::I16 ? "I16" : "F32");
    const auto expected = bits_of(decode_span(encoding, bytes, 3));
    // A regular file fills whole 8192-byte buffers; the channel carries across refills.
    EXPECT_EQ(bits_of(decode_file(encoding, bytes, 3)), expected);
    ChunkedPipe pipe(bytes, chunks);
    EXPECT_EQ(bits_of(decode_fd(encoding, pipe.read_fd(), 3)), expected);
  }
}

// A directory opens but cannot be read: the system's error, never an empty input.
TEST(PcmFileSource, ReadErrorIsTold) {
  TempDir dir;
  OpenedFile directory = open_for_reading(dir.path().string());
  ASSERT_TRUE(directory.fd.valid()) << directory.error;
  FileByteSource source(directory.fd.get());
  EXPECT_EQ(source.regular_length(), std::nullopt);
  const WholeFile whole = read_to_end(source);
  EXPECT_EQ(whole.error, "Is a directory (os error 21)");
  EXPECT_TRUE(whole.bytes.empty());
}

}  // namespace
}  // namespace ostrel::helpers
