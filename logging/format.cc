/*
 * Turns doubles and integer counts into short text. The float formatters settle NaN and the
 * infinities first, then have std::to_chars write into a stack buffer and append the result to the
 * returned string. Durations are split into whole and remainder by integer division, so no digit
 * is lost to rounding. The functions share no mutable state.
 */
#include "logging/format.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ostrel::logging {
namespace {

// Wide enough for the fixed notation of any double: 309 integer digits, or 324 leading zeros
// and 17 significant digits after the point.
using FloatBuffer = std::array<char, 400>;

// True means the text is complete and the caller must stop; false means nothing was appended and
// the value is finite.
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

// The returned view points into the caller's buffer, so it must be used before the buffer is
// reused or goes away.
std::string_view shortest(FloatBuffer& buffer, double value, std::chars_format format) {
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return {buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())};
}

// "1.5e-05" becomes "1.5e-5" and "1e+16" becomes "1e16".
void append_compact_exponent(std::string& out, std::string_view scientific) {
  auto e = scientific.find('e');
  // Keeps the digits and the 'e' itself, which scientific notation of a finite value always
  // contains.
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

// Needs fraction below 10 to the power of digits, and digits at most 9, the size of the array.
// Whole 1, fraction 50000 and digits 6 give "050000", trimmed to "1.05" before the unit.
void append_fraction(std::string& out, std::uint64_t whole, std::uint64_t fraction, int digits,
                     std::string_view unit) {
  append_decimal(out, whole);
  if (fraction != 0) {
    std::array<char, 9> text{};
    // Filling from the right keeps the fraction's leading zeros; without them 1.05 would read as
    // 1.5.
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
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

void append_decimal(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), result.ptr);
}

// Whole values get no point and small ones no exponent: 2.0 gives "2" and 1e-7 gives "0.0000001".
std::string format_error_float(double value) {
  std::string out;
  if (append_special(out, value)) return out;
  FloatBuffer buffer;
  out.append(shortest(buffer, value, std::chars_format::fixed));
  return out;
}

std::string format_debug_float(double value) {
  std::string out;
  if (append_special(out, value)) return out;
  FloatBuffer buffer;
  double magnitude = std::fabs(value);
  // The test for zero keeps 0.0 out of the exponent form, so it ends up as "0.0".
  if (value != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
    append_compact_exponent(out, shortest(buffer, value, std::chars_format::scientific));
    return out;
  }
  auto fixed = shortest(buffer, value, std::chars_format::fixed);
  out.append(fixed);
  if (fixed.find('.') == std::string_view::npos) out.append(".0");
  return out;
}

// The digits passed on must match the zeros of the divisor: 1'000'050 leaves 50 of a million,
// padded to 000050, and gives "1.00005ms".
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

}  // namespace ostrel::logging
