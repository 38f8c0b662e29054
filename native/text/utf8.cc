// UTF-8 validation and white-space trimming for the logging variables.
#include "text/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/format.h"

namespace ostrel::text {
namespace {

// The encodings of the non-ASCII white-space characters. In valid UTF-8 a match at either
// end always covers a whole character, since a lead byte never doubles as a continuation.
constexpr std::array<std::string_view, 19> kWideWhiteSpace = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character at the front (or back) of text, 0 if there is none.
std::size_t leading_white_space(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.front())) return 1;
  for (auto space : kWideWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailing_white_space(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.back())) return 1;
  for (auto space : kWideWhiteSpace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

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

bool is_valid_utf8(std::string_view text) { return !utf8_error(text).has_value(); }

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
      return str_cat("invalid utf-8 sequence of ", length, " bytes from index ", start);
    };
    if (width == 0) return invalid(1);
    for (std::size_t k = 1; k < width; ++k) {
      if (start + k >= size) {
        return str_cat("incomplete utf-8 byte sequence from index ", start);
      }
      const std::uint8_t byte = bytes[start + k];
      const bool fits = k == 1 ? second_byte_fits(first, byte) : is_continuation(byte);
      if (!fits) return invalid(k);
    }
    index = start + width;
  }
  return std::nullopt;
}


std::string_view trim_white_space(std::string_view text) {
  while (auto n = leading_white_space(text)) text.remove_prefix(n);
  while (auto n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace ostrel::text
