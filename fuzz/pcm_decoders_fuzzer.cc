// Raw bytes and a channel count into both decoders. Each plane is checked against the sample
// it should hold at its place in the stream, and the planes interleaved and encoded again
// must give back the bytes of every whole sample.
//
// Input: byte 0 is the channel count (0 to 255), the rest is the raw data.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pcm/pcm_decode.h"
#include "pcm/pcm_encode.h"
#include "testing/whole_signal.h"

namespace {

using ostrel::ChannelPlanes;
using ostrel::fuzz::require;

// Plane k holds the samples k, k + channels, k + 2 * channels, ... of the stream.
void check_layout(const ChannelPlanes& planes, std::size_t channels, std::size_t samples) {
  require(planes.size() == channels, "one plane per channel");
  for (std::size_t k = 0; k < channels; ++k) {
    const std::size_t expected = samples / channels + (k < samples % channels ? 1 : 0);
    require(planes[k].size() == expected, "plane length follows the sample count");
  }
}

std::vector<float> interleave(const ChannelPlanes& planes, std::size_t samples) {
  std::vector<float> stream;
  stream.reserve(samples);
  for (std::size_t n = 0; n < samples; ++n) stream.push_back(planes[n % planes.size()][n / planes.size()]);
  return stream;
}

void check_i16(std::span<const std::uint8_t> bytes, std::size_t channels) {
  const ChannelPlanes planes = ostrel::testing::i16_buffer_to_vecs(bytes, channels);
  const std::size_t samples = channels == 0 ? 0 : bytes.size() / 2;
  check_layout(planes, channels, samples);
  if (channels == 0) return;
  for (std::size_t n = 0; n < samples; ++n) {
    const auto value = static_cast<std::int16_t>(bytes[2 * n] | (bytes[2 * n + 1] << 8));
    const float sample = planes[n % channels][n / channels];
    require(sample == static_cast<float>(value) / 32767.0f, "I16 sample is its value over 32767");
    require(sample >= -1.0000306f && sample <= 1.0f, "I16 sample within full scale");
  }
  const std::vector<std::uint8_t> encoded = ostrel::testing::i16_vec_to_bytes(interleave(planes, samples));
  require(std::equal(encoded.begin(), encoded.end(), bytes.begin()) && encoded.size() == 2 * samples,
          "I16 decoded and encoded again gives the same bytes");
}

void check_f32(std::span<const std::uint8_t> bytes, std::size_t channels) {
  const ChannelPlanes planes = ostrel::testing::f32_buffer_to_vecs(bytes, channels);
  const std::size_t samples = channels == 0 ? 0 : bytes.size() / 4;
  check_layout(planes, channels, samples);
  if (channels == 0) return;
  for (std::size_t n = 0; n < samples; ++n) {
    const std::uint32_t bits = std::uint32_t{bytes[4 * n]} | (std::uint32_t{bytes[4 * n + 1]} << 8) |
                               (std::uint32_t{bytes[4 * n + 2]} << 16) | (std::uint32_t{bytes[4 * n + 3]} << 24);
    require(std::bit_cast<std::uint32_t>(planes[n % channels][n / channels]) == bits,
            "F32 sample keeps its bit pattern");
  }
  const std::vector<std::uint8_t> encoded = ostrel::testing::f32_vec_to_bytes(interleave(planes, samples));
  require(encoded.size() == 4 * samples && std::equal(encoded.begin(), encoded.end(), bytes.begin()),
          "F32 decoded and encoded again gives the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrel::fuzz::FuzzInput input(data, size);
  const std::size_t channels = input.take_u8();
  check_i16(input.rest(), channels);
  check_f32(input.rest(), channels);
  return 0;
}
