#include "pcm/pcm_encode.h"

#include <bit>
#include <cstring>

namespace ostrel::helpers {
namespace {

// Channels known at compile time: the frame's samples are written side by side from
// registers instead of one strided store stream per channel.
template <std::size_t Channels>
void interleave_fixed(const ChannelPlanes& planes, std::size_t first, std::size_t count, float* out) {
  const float* sources[Channels];
  for (std::size_t ch = 0; ch < Channels; ++ch) sources[ch] = planes[ch].data() + first;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t ch = 0; ch < Channels; ++ch) out[i * Channels + ch] = sources[ch][i];
  }
}

// A plain copy of one run, kept a loop of vector moves rather than turned into a memcpy call: the
// string-move instructions that memcpy picks for such sizes slow down many times over on some
// CPUs when source and destination lie at certain distances modulo the page size, as a fixed
// run buffer and a result advancing by whole pages do.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void copy_run(const float* in, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
}

}  // namespace

std::int16_t to_i16_sample(float sample) {
  const float product = sample * 32767.0f;
  // Inside (-32769, 32768) truncation lands in int16 range; beyond, the nearest end; NaN is 0.
  if (product >= 32768.0f) return 32767;
  if (product <= -32769.0f) return -32768;
  if (product != product) return 0;
  return static_cast<std::int16_t>(product);
}

void encode_f32(std::span<const float> samples, std::uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!samples.empty()) std::memcpy(out, samples.data(), samples.size() * 4);
  } else {
    for (const float sample : samples) {
      const auto bits = std::bit_cast<std::uint32_t>(sample);
      out[0] = static_cast<std::uint8_t>(bits);
      out[1] = static_cast<std::uint8_t>(bits >> 8);
      out[2] = static_cast<std::uint8_t>(bits >> 16);
      out[3] = static_cast<std::uint8_t>(bits >> 24);
      out += 4;
    }
  }
}

// to_i16_sample over a piece, written as selects the compiler turns into vector minimum,
// maximum and blend instructions: values at or past either end of the 16-bit range truncate to
// that end, so holding the product to [-32768, 32767] before the truncation gives the
// saturated value, and NaN is replaced by 0 first.
void encode_i16(std::span<const float> samples, std::uint8_t* out) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float product = samples[i] * 32767.0f;
    product = product == product ? product : 0.0f;
    product = product > 32767.0f ? 32767.0f : product;
    product = product < -32768.0f ? -32768.0f : product;
    const auto value = static_cast<std::int16_t>(product);
    if constexpr (std::endian::native == std::endian::little) {
      // Whole 16-bit values, each one a store the compiler packs into vectors.
      std::memcpy(out + 2 * i, &value, 2);
    } else {
      const auto bits = static_cast<std::uint16_t>(value);
      out[2 * i] = static_cast<std::uint8_t>(bits);
      out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
  }
}

void interleave(const ChannelPlanes& planes, std::size_t first, std::size_t count, float* out) {
  const std::size_t channels = planes.size();
  switch (channels) {
    case 1:
      return copy_run(planes[0].data() + first, count, out);
    case 2:
      return interleave_fixed<2>(planes, first, count, out);
    case 4:
      return interleave_fixed<4>(planes, first, count, out);
    case 6:
      return interleave_fixed<6>(planes, first, count, out);
    case 8:
      return interleave_fixed<8>(planes, first, count, out);
    default:
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const float* source = planes[ch].data() + first;
        for (std::size_t i = 0; i < count; ++i) out[i * channels + ch] = source[i];
      }
  }
}

}  // namespace ostrel::helpers
