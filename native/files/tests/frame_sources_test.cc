// The run-by-run pieces of PCM conversion against the whole-signal conversions: frames decoded
// into room as a resampler asks for them (from bytes and from a file) against
// i16_buffer_to_vecs and f32_buffer_to_vecs, and results interleaved and encoded piece by piece
// against f32_vec_to_bytes and i16_vec_to_bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>

#include "files/file_frames.h"
#include "files/file_io.h"
#include "pcm/frame_source.h"
#include "pcm/pcm_decode.h"
#include "pcm/pcm_encode.h"
#include "pcm/sinks.h"
#include "testing/test_support.h"
#include "testing/whole_signal.h"

namespace ostrel::helpers {
namespace {

using testing::i16_buffer_to_vecs;
using testing::f32_buffer_to_vecs;
using testing::i16_vec_to_bytes;
using testing::f32_vec_to_bytes;
using testing::PlaneFrames;
using testing::FloatSink;

using testing::bits_of;
using testing::patterned_bytes;
using testing::TempDir;

enum class Encoding { I16, F32 };

struct SourceCase {
  const char* name;
  Encoding encoding;
  std::size_t channels;
  std::size_t bytes;  // not always whole frames or samples
  std::vector<std::size_t> runs;  // frames asked for per call; the last is repeated
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// What a source writes into room, gathered back into whole planes: each call asks for the next
// frames of the first plane as the driver does; what lies past a plane's end must read as zeros.
ChannelPlanes gather(FrameSource& source, const std::vector<std::size_t>& runs) {
  ChannelPlanes planes(source.plane_count());
  const std::size_t length = source.plane_length(0);
  std::size_t first = 0;
  for (std::size_t call = 0; first < length; ++call) {
    const std::size_t count = runs[std::min(call, runs.size() - 1)];
    // Room holding leftovers of an earlier call, which the source must write over.
    ChannelPlanes room(planes.size(), std::vector<float>(count, 9.0f));
    const std::vector<std::span<float>> rooms(room.begin(), room.end());
    source.read(first, count, rooms);
    for (std::size_t p = 0; p < planes.size(); ++p) {
      const std::size_t length_p = source.plane_length(p);
      const std::size_t held = first < length_p ? std::min(count, length_p - first) : 0;
      planes[p].insert(planes[p].end(), room[p].begin(), room[p].begin() + static_cast<std::ptrdiff_t>(held));
      for (std::size_t i = held; i < count; ++i) EXPECT_EQ(room[p][i], 0.0f) << "plane " << p << " past its end";
    }
    first += count;
  }
  for (std::size_t p = 0; p < planes.size(); ++p) EXPECT_EQ(planes[p].size(), source.plane_length(p)) << "plane " << p;
  return planes;
}

SampleEncoding encoding_of(Encoding encoding) {
  return encoding == Encoding::I16 ? SampleEncoding::I16 : SampleEncoding::F32;
}

ChannelPlanes decode_whole(Encoding encoding, std::span<const std::uint8_t> bytes, std::size_t channels) {
  return encoding == Encoding::I16 ? i16_buffer_to_vecs(bytes, channels) : f32_buffer_to_vecs(bytes, channels);
}

class FrameSourcesTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(FrameSourcesTest, GiveThePlanesOfTheWholeConversion) {
  const SourceCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = patterned_bytes(c.bytes);
  const ChannelPlanes whole = decode_whole(c.encoding, bytes, c.channels);
  const auto expected = bits_of(whole);

  BytesFrames from_bytes(encoding_of(c.encoding), bytes, c.channels);
  EXPECT_EQ(bits_of(gather(from_bytes, c.runs)), expected);

  PlaneFrames from_planes(whole);
  EXPECT_EQ(bits_of(gather(from_planes, c.runs)), expected);

  TempDir dir;
  const std::string path = dir.file("input.raw");
  testing::write_file(path, bytes);
  OpenedFile file = open_for_reading(path);
  ASSERT_TRUE(file.fd.valid()) << file.error;
  FileByteSource reader(file.fd.get());
  ASSERT_EQ(reader.regular_length(), c.bytes);
  FileFrames from_file(encoding_of(c.encoding), reader, c.bytes, c.channels);
  EXPECT_EQ(bits_of(gather(from_file, c.runs)), expected);
  EXPECT_EQ(from_file.error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameSourcesTest,
    ::testing::Values(SourceCase{"mono_i16_odd_byte", Encoding::I16, 1, 20001, {1030, 1024}},
                      SourceCase{"stereo_f32_whole_frames", Encoding::F32, 2, 8 * 5000, {1030, 1024}},
                      SourceCase{"stereo_i16_half_frame", Encoding::I16, 2, 4 * 3001 + 2, {7, 1}},
                      SourceCase{"three_f32_two_of_three_and_stray_bytes", Encoding::F32, 3, 12 * 2000 + 8 + 3,
                                 {348, 341, 342}},
                      SourceCase{"eight_i16_one_sample_over", Encoding::I16, 8, 16 * 700 + 2, {1030, 1024}},
                      SourceCase{"eight_f32_runs_past_the_end", Encoding::F32, 8, 32 * 100 + 28, {4096}},
                      SourceCase{"empty", Encoding::F32, 2, 0, {1030}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that is shorter than the length it was opened for keeps the samples it had and reads
// as silence from there on; that is no error: the file ended, as files may.
TEST(FileFramesTest, AFileEndingEarlyKeepsItsSamplesThenReadsAsSilence) {
  TempDir dir;
  const std::string path = dir.file("short.raw");
  testing::write_file(path, std::vector<std::uint8_t>(8, 0x3F));
  OpenedFile file = open_for_reading(path);
  ASSERT_TRUE(file.fd.valid()) << file.error;
  FileByteSource reader(file.fd.get());
  FileFrames frames(SampleEncoding::F32, reader, 16, 1);
  std::vector<float> room(4, 9.0f);
  const std::span<float> view(room);
  frames.read(0, 4, std::span(&view, 1));
  const float kept = std::bit_cast<float>(std::uint32_t{0x3F3F3F3F});
  EXPECT_EQ(room, (std::vector<float>{kept, kept, 0.0f, 0.0f}));
  EXPECT_EQ(frames.error(), std::nullopt);
}

TEST(FileFramesTest, AFailedReadIsTold) {
  TempDir dir;
  OpenedFile directory = open_for_reading(dir.path().string());
  ASSERT_TRUE(directory.fd.valid()) << directory.error;
  for (const SampleEncoding encoding : {SampleEncoding::F32, SampleEncoding::I16}) {
    FileByteSource reader(directory.fd.get());
    FileFrames frames(encoding, reader, 64, 2);
    ChannelPlanes room(2, std::vector<float>(8));
    const std::vector<std::span<float>> rooms(room.begin(), room.end());
    frames.read(0, 8, rooms);
    EXPECT_EQ(frames.error(), "Is a directory (os error 21)");
  }
}

// Planes whose samples include the values encoding treats specially: exact bounds,
// saturated products, NaN, infinities and signed zeros.
ChannelPlanes result_planes(std::size_t channels, std::size_t frames) {
  const float specials[] = {1.0f,  -1.0f, 1.000030517578125f, -1.000030517578125f, 2.0f, -0.0f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            0.5f, -1.00006f, -2.0f, -std::numeric_limits<float>::infinity(), std::nextafter(-1.00006103515625f, 0.0f)};
  ChannelPlanes planes(channels, std::vector<float>(frames));
  for (std::size_t ch = 0; ch < channels; ++ch) {
    for (std::size_t f = 0; f < frames; ++f) {
      planes[ch][f] = (f * 7 + ch) % 13 == 0 ? specials[(f + ch) % std::size(specials)]
                                              : 0.9f * std::sin(0.01f * static_cast<float>(f * (ch + 1)));
    }
  }
  return planes;
}

std::vector<float> interleaved(const ChannelPlanes& planes, std::size_t first, std::size_t count) {
  std::vector<float> samples;
  for (std::size_t f = first; f < first + count; ++f) {
    for (const auto& plane : planes) samples.push_back(plane[f]);
  }
  return samples;
}

std::vector<std::uint8_t> as_vector(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(InterleavedSinkTest, PiecesGiveTheBytesOfTheWholeEncoding) {
  for (const std::size_t channels : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(channels);
    const ChannelPlanes planes = result_planes(channels, 1024);
    // Pieces as the driver hands them on: a run cut after the delay, whole runs, a cut end.
    const std::vector<std::pair<std::size_t, std::size_t>> pieces = {{4, 1020}, {0, 1024}, {0, 1}, {0, 517}, {3, 0}};
    std::vector<float> whole;
    FloatSink floats;
    OwnedByteStore f32_bytes;
    OwnedByteStore i16_bytes;
    F32BytesSink f32(f32_bytes);
    I16BytesSink i16(i16_bytes);
    for (auto* sink : std::initializer_list<InterleavedSink*>{&floats, &f32, &i16}) EXPECT_TRUE(sink->reserve(4 * 1024 * channels));
    for (const auto& [first, count] : pieces) {
      const std::vector<float> piece = interleaved(planes, first, count);
      whole.insert(whole.end(), piece.begin(), piece.end());
      for (auto* sink : std::initializer_list<InterleavedSink*>{&floats, &f32, &i16}) sink->append(planes, first, count);
    }
    EXPECT_EQ(i16.encoded_samples() * 2, i16_vec_to_bytes(whole).size());
    EXPECT_EQ(as_vector(f32_bytes.bytes()), f32_vec_to_bytes(whole));
    EXPECT_EQ(as_vector(i16_bytes.bytes()), i16_vec_to_bytes(whole));
    EXPECT_EQ(f32_vec_to_bytes(floats.take()), f32_vec_to_bytes(whole));
  }
}

}  // namespace
}  // namespace ostrel::helpers
