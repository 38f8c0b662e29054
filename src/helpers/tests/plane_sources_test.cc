// The run-by-run pieces of PCM conversion against the whole-signal conversions: planes decoded
// as a resampler asks for them (from bytes and from a file) against i16_buffer_to_vecs and
// f32_buffer_to_vecs, and results interleaved and encoded piece by piece against
// f32_vec_to_bytes and i16_vec_to_bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>

#include "src/helpers/file_io.h"
#include "src/helpers/pcm.h"
#include "src/helpers/tests/test_support.h"

namespace ostrel::helpers {
namespace {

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

// What a source hands out, gathered back into whole planes: every call's views appended,
// each call asking for the next frames of the first plane as the driver does.
ChannelPlanes gather(PlaneSource& source, const std::vector<std::size_t>& runs) {
  ChannelPlanes planes(source.plane_count());
  const std::size_t length = source.plane_length(0);
  std::size_t first = 0;
  for (std::size_t call = 0; first < length; ++call) {
    const std::size_t count = runs[std::min(call, runs.size() - 1)];
    const auto views = source.frames(first, count);
    EXPECT_EQ(views.size(), planes.size());
    for (std::size_t p = 0; p < planes.size(); ++p) {
      EXPECT_LE(views[p].size(), count);
      planes[p].insert(planes[p].end(), views[p].begin(), views[p].end());
    }
    first += count;
  }
  for (std::size_t p = 0; p < planes.size(); ++p) EXPECT_EQ(planes[p].size(), source.plane_length(p)) << "plane " << p;
  source.release();
  return planes;
}

ChannelPlanes decode_whole(Encoding encoding, std::span<const std::uint8_t> bytes, std::size_t channels) {
  return encoding == Encoding::I16 ? i16_buffer_to_vecs(bytes, channels) : f32_buffer_to_vecs(bytes, channels);
}

class LazyPlanesTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(LazyPlanesTest, HandsOutThePlanesOfTheWholeConversion) {
  const SourceCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = patterned_bytes(c.bytes);
  const auto expected = bits_of(decode_whole(c.encoding, bytes, c.channels));

  LazyDecodedPlanes from_bytes = c.encoding == Encoding::I16 ? LazyDecodedPlanes::i16(bytes, c.channels)
                                                             : LazyDecodedPlanes::f32(bytes, c.channels);
  EXPECT_EQ(bits_of(gather(from_bytes, c.runs)), expected);

  TempDir dir;
  const std::string path = dir.file("input.raw");
  testing::write_file(path, bytes);
  OpenedFile file = open_for_reading(path);
  ASSERT_TRUE(file.fd.valid()) << file.error;
  FileByteSource reader(file.fd.get());
  ASSERT_EQ(reader.size_hint(), c.bytes);
  LazyFilePlanes from_file = c.encoding == Encoding::I16 ? LazyFilePlanes::i16(reader, c.bytes, c.channels)
                                                         : LazyFilePlanes::f32(reader, c.bytes, c.channels);
  EXPECT_EQ(bits_of(gather(from_file, c.runs)), expected);
  EXPECT_EQ(from_file.read_error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LazyPlanesTest,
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
// as silence from there on; for F32 that is no error: the file ended, as files may.
TEST(LazyFilePlanesTest, AFileEndingEarlyKeepsItsSamplesThenReadsAsSilence) {
  TempDir dir;
  const std::string path = dir.file("short.raw");
  testing::write_file(path, std::vector<std::uint8_t>(8, 0x3F));
  OpenedFile file = open_for_reading(path);
  ASSERT_TRUE(file.fd.valid()) << file.error;
  FileByteSource reader(file.fd.get());
  LazyFilePlanes planes = LazyFilePlanes::f32(reader, 16, 1);
  const auto views = planes.frames(0, 4);
  const float kept = std::bit_cast<float>(std::uint32_t{0x3F3F3F3F});
  EXPECT_EQ(std::vector<float>(views[0].begin(), views[0].end()), (std::vector<float>{kept, kept, 0.0f, 0.0f}));
  EXPECT_EQ(planes.read_error(), std::nullopt);
}

TEST(LazyFilePlanesTest, AFailedReadIsTold) {
  TempDir dir;
  OpenedFile directory = open_for_reading(dir.path().string());
  ASSERT_TRUE(directory.fd.valid()) << directory.error;
  FileByteSource reader(directory.fd.get());
  LazyFilePlanes f32 = LazyFilePlanes::f32(reader, 64, 2);
  f32.frames(0, 8);
  EXPECT_EQ(f32.read_error(), "Is a directory (os error 21)");

  FileByteSource i16_reader(directory.fd.get());
  LazyFilePlanes i16 = LazyFilePlanes::i16(i16_reader, 64, 2);
  i16.frames(0, 16);
  EXPECT_EQ(i16.read_error(), "Is a directory (os error 21)");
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
    I16BytesSink i16(i16_bytes, true);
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
