// The float, duration and decimal notations declared in format.h, built on std::to_chars so
// that no locale is involved.
#include "text/format.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ostrel::text {
namespace {

// Wide enough for the scientific notation of any double: sign, 17 digits, point, exponent.
using FloatBuffer = std::array<char, 32>;

bool append_special(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return true;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return true;
  }
  return false;
}

std::string_view shortest(FloatBuffer& buffer, double value, std::chars_format format) {
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return {buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())};
}

// The shortest round-trip digits laid out without an exponent. std::to_chars in fixed form
// would print the exact binary value of large doubles (1e300 as 10000000000000000525...),
// which is longer than needed; the shortest digits padded with zeros read back the same.
void append_shortest_fixed(std::string& out, double value) {
  FloatBuffer buffer;
  auto scientific = shortest(buffer, value, std::chars_format::scientific);
  if (scientific.front() == '-') {
    out.push_back('-');
    scientific.remove_prefix(1);
  }
  auto e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                  scientific.data() + scientific.size(), exponent);

  // mantissa is "d" or "d.ddd": the significant digits with the point after the first.
  std::array<char, 20> digits{};
  std::size_t count = 0;
  for (char c : mantissa) {
    if (c != '.') digits[count++] = c;
  }
  std::string_view significant(digits.data(), count);

  if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(significant);
    return;
  }
  auto whole_digits = static_cast<std::size_t>(exponent) + 1;
  if (whole_digits >= count) {
    out.append(significant);
    out.append(whole_digits - count, '0');
    return;
  }
  out.append(significant.substr(0, whole_digits));
  out.push_back('.');
  out.append(significant.substr(whole_digits));
}

// "1.5e-05" becomes "1.5e-5" and "1e+16" becomes "1e16".
void append_compact_exponent(std::string& out, std::string_view scientific) {
  auto e = scientific.find('e');
  out.append(scientific.substr(0, e + 1));
  auto exponent = scientific.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '-') {
    out.push_back('-');
    exponent.remove_prefix(1);
  } else if (!exponent.empty() && exponent.front() == '+') {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.append(exponent);
}

void append_fraction(std::string& out, std::uint64_t whole, std::uint64_t fraction, int digits,
                     std::string_view unit) {
  append_decimal(out, whole);
  if (fraction != 0) {
    std::array<char, 9> text{};
    for (int i = digits - 1; i >= 0; --i) {
      text[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    int used = digits;
    while (used > 0 && text[static_cast<std::size_t>(used - 1)] == '0') --used;
    out.push_back('.');
    out.append(text.data(), static_cast<std::size_t>(used));
  }
  out.append(unit);
}

}  // namespace

void append_decimal(std::string& out, std::uint64_t value) {
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void append_decimal(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

std::string format_error_float(double value) {
  std::string out;
  if (append_special(out, value)) return out;
  append_shortest_fixed(out, value);
  return out;
}

std::string format_debug_float(double value) {
  std::string out;
  if (append_special(out, value)) return out;
  double magnitude = std::fabs(value);
  if (value != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
    FloatBuffer buffer;
    append_compact_exponent(out, shortest(buffer, value, std::chars_format::scientific));
    return out;
  }
  append_shortest_fixed(out, value);
  if (out.find('.') == std::string::npos) out.append(".0");
  return out;
}

std::string format_duration(std::uint64_t nanoseconds) {
  std::string out;
  if (nanoseconds >= 1'000'000'000u) {
    append_fraction(out, nanoseconds / 1'000'000'000u, nanoseconds % 1'000'000'000u, 9, "s");
  } else if (nanoseconds >= 1'000'000u) {
    append_fraction(out, nanoseconds / 1'000'000u, nanoseconds % 1'000'000u, 6, "ms");
  } else if (nanoseconds >= 1'000u) {
    append_fraction(out, nanoseconds / 1'000u, nanoseconds % 1'000u, 3, "\u00b5s");
  } else {
    append_decimal(out, nanoseconds);
    out.append("ns");
  }
  return out;
}

}  // namespace ostrel::text
