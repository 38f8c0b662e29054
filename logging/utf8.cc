// UTF-8 validation and white-space trimming for the logging variables.
#include "logging/utf8.h"

#include <array>
#include <cstddef>

namespace ostrel::logging {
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

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code_point = lead & 0x1F;
      smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code_point = lead & 0x0F;
      smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code_point = lead & 0x07;
      smallest = 0x10000;
    } else {
      return false;  // a stray continuation byte, C0/C1 (always overlong) or F5 to FF
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto byte = static_cast<unsigned char>(text[i + k]);
      if (!is_continuation(byte)) return false;
      code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (code_point < smallest || code_point > 0x10FFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  while (auto n = leading_white_space(text)) text.remove_prefix(n);
  while (auto n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace ostrel::logging
