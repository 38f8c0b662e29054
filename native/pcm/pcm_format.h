// The two raw sample encodings, one sample at a time, and their names in the helpers.
//
// Values are assembled byte by byte so the result does not depend on the host's byte order or
// on the signedness of char; compilers turn these into single loads on little-endian hosts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ostrel::helpers {

enum class SampleEncoding { I16, F32 };

// I16: signed 16-bit, each value divided by 32767.0f (a true division), so 32767 is 1.0 and
// -32768 slightly below -1.0.
struct I16Format {
  static constexpr std::size_t kWidth = 2;
  static float decode(const std::uint8_t* bytes) {
    const auto bits = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return static_cast<float>(static_cast<std::int16_t>(bits)) / 32767.0f;
  }
};

// F32: each sample's bit pattern as it is, NaN and infinities included.
struct F32Format {
  static constexpr std::size_t kWidth = 4;
  static float decode(const std::uint8_t* bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return std::bit_cast<float>(bits);
  }
};

constexpr std::size_t sample_width(SampleEncoding encoding) {
  return encoding == SampleEncoding::I16 ? I16Format::kWidth : F32Format::kWidth;
}

}  // namespace ostrel::helpers
