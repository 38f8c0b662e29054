/*
 * Walks a text once from the front and describes the first sequence that is not valid UTF-8, or
 * returns nullopt at the end. The lead byte fixes the width, the second byte is held to a range
 * that depends on the lead, and later bytes only need to be continuations.
 */
#include "binding/utf8.h"

#include <cstdint>

#include "logging/format.h"

namespace ostrel::binding {
namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// 0 marks a byte that cannot start a multi-byte sequence: a continuation, C0 or C1 (which could
// only give overlong forms), or F5 and above.
std::size_t sequence_width(std::uint8_t first) {
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// The second byte's range depends on the first: it rules out overlong forms, surrogates and
// code points above U+10FFFF.
bool second_byte_fits(std::uint8_t first, std::uint8_t second) {
  switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_continuation(second);
  }
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t index = 0;
  while (index < size) {
    const std::uint8_t first = bytes[index];
    if (first < 0x80) {
      ++index;
      continue;
    }
    const std::size_t start = index;
    const std::size_t width = sequence_width(first);
    auto invalid = [&](std::size_t length) {
      return logging::str_cat("invalid utf-8 sequence of ", length, " bytes from index ", start);
    };
    if (width == 0) return invalid(1);
    for (std::size_t k = 1; k < width; ++k) {
      // Checked byte by byte before the read, so a bad byte ahead of the end still counts as
      // invalid and not as incomplete.
      if (start + k >= size) {
        return logging::str_cat("incomplete utf-8 byte sequence from index ", start);
      }
      const std::uint8_t byte = bytes[start + k];
      const bool fits = k == 1 ? second_byte_fits(first, byte) : is_continuation(byte);
      // k bytes fitted so far: F0 9F 8E 28 fails at k = 3 and is reported as 3 bytes.
      if (!fits) return invalid(k);
    }
    index = start + width;
  }
  return std::nullopt;
}

}  // namespace ostrel::binding
