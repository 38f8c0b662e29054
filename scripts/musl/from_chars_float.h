// std::from_chars for float, double and long double, which libc++ before LLVM 20 does not have
// (Zig 0.11 carries libc++ 16). The musl toolchain files include it in every translation unit;
// it is empty where the C++ library has its own. The logging tests and the notation fuzzer read
// numbers back with it, and only need what the standard promises: the longest text of the
// format's pattern (no leading '+' or space, hex without "0x"), value left alone on an error.
// The conversion itself is musl's strtod family, correctly rounded, with '.' in every locale.
#pragma once

#include <version>

#if defined(_LIBCPP_VERSION) && !defined(__cpp_lib_to_chars)

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace ostrel_musl {

inline bool is_digit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

inline bool starts_with_word(const char* p, const char* last, const char* word) {
  for (; *word; ++p, ++word) {
    if (p == last || (*p | 0x20) != *word) return false;
  }
  return true;
}

// The end of the longest text at p that fits the format, or p when none does.
inline const char* pattern_end(const char* p, const char* last, std::chars_format format) {
  if (starts_with_word(p, last, "inf")) return p + (starts_with_word(p + 3, last, "inity") ? 8 : 3);
  if (starts_with_word(p, last, "nan")) {
    const char* q = p + 3;
    if (q == last || *q != '(') return q;
    const char* r = q + 1;
    while (r != last && (is_digit(*r, false) || ((*r | 0x20) >= 'a' && (*r | 0x20) <= 'z') || *r == '_')) ++r;
    return r != last && *r == ')' ? r + 1 : q;
  }
  const bool hex = format == std::chars_format::hex;
  const char* q = p;
  std::size_t digits = 0;
  for (; q != last && is_digit(*q, hex); ++q) ++digits;
  if (q != last && *q == '.') {
    const char* r = q + 1;
    for (; r != last && is_digit(*r, hex); ++r) ++digits;
    q = r;
  }
  if (digits == 0) return p;
  const char exponent = hex ? 'p' : 'e';
  const bool exponent_allowed = format != std::chars_format::fixed;
  if (exponent_allowed && q != last && (*q | 0x20) == exponent) {
    const char* r = q + 1;
    if (r != last && (*r == '+' || *r == '-')) ++r;
    if (r != last && is_digit(*r, false)) {
      while (r != last && is_digit(*r, false)) ++r;
      return r;
    }
  }
  return format == std::chars_format::scientific ? p : q;
}

template <class T, class Convert>
std::from_chars_result from_chars_float(const char* first, const char* last, T& value, std::chars_format format,
                                        Convert convert) {
  const char* p = first != last && *first == '-' ? first + 1 : first;
  const char* end = pattern_end(p, last, format);
  if (end == p) return {first, std::errc::invalid_argument};
  std::string text(first, p);
  if (format == std::chars_format::hex && is_digit(*p, true)) text += "0x";
  text.append(p, end);
  errno = 0;
  const T parsed = convert(text.c_str());
  // ERANGE also comes with subnormal results, which are in range.
  if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) return {end, std::errc::result_out_of_range};
  value = parsed;
  return {end, std::errc()};
}

}  // namespace ostrel_musl

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format format = chars_format::general) {
  return ostrel_musl::from_chars_float(first, last, value, format, [](const char* s) { return strtof(s, nullptr); });
}

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format format = chars_format::general) {
  return ostrel_musl::from_chars_float(first, last, value, format, [](const char* s) { return strtod(s, nullptr); });
}

inline from_chars_result from_chars(const char* first, const char* last, long double& value,
                                    chars_format format = chars_format::general) {
  return ostrel_musl::from_chars_float(first, last, value, format, [](const char* s) { return strtold(s, nullptr); });
}

}  // namespace std

#endif
