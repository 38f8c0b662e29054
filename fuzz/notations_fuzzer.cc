// The float and duration notations, read back. Both float notations must give the shortest
// digits that parse back to the same double, in their own layout; a duration must parse back
// to the same number of nanoseconds in the unit its size calls for.
//
// Input: 8 bytes, taken both as the bit pattern of a double and as a count of nanoseconds.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_support.h"
#include "text/format.h"

namespace {

using ostrel::fuzz::require;

// Compares bit patterns, so 0.0 and -0.0 count as different although == calls them equal. Two NaNs
// match whatever their payloads.
bool same_double(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

double parse_double(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check is what refuses
  // trailing text: "1.5x" would otherwise pass as 1.5.
  require(error == std::errc() && end == text.data() + text.size(), "the text is one whole number");
  return value;
}

// Significant digits of a decimal text, with or without an exponent: leading zeros, the point
// and zeros that only pad a whole number do not count (the shortest digits never end in 0).
std::size_t significant_digits(std::string_view text) {
  // The exponent's digits must not be counted. Without an 'e', find gives npos and substr keeps
  // the whole text.
  text = text.substr(0, text.find('e'));
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  const std::size_t first = digits.find_first_not_of('0');
  // Zero has no nonzero digit but counts as one, so "0", "0.0" and "0e+00" all agree.
  if (first == std::string::npos) return 1;
  const std::size_t last = digits.find_last_not_of('0');
  // For "0.00120" the digits are 000120, first is 3 and last is 4, which gives 2.
  return last - first + 1;
}

// The reference count: without a precision, to_chars writes the fewest digits that read back to
// the same double. The longest result, a sign, 17 digits, a point and a three-digit exponent, fits
// easily in 64 characters.
std::size_t shortest_digits(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return significant_digits(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void check_special(const std::string& text, double value) {
  if (std::isnan(value)) require(text == "NaN", "not-a-number is NaN");
  if (std::isinf(value)) require(text == (value < 0 ? "-inf" : "inf"), "infinities are inf and -inf");
}

void check_error_float(double value) {
  const std::string text = ostrel::text::format_error_float(value);
  if (!std::isfinite(value)) return check_special(text, value);
  require(text.find_first_of("eE") == std::string::npos, "error texts never use an exponent");
  require(same_double(parse_double(text), value), "error text reads back to the same double");
  // Zeros at the end are padding only after a point; in "100" they carry the value.
  if (text.find('.') != std::string::npos) {
    require(text.back() != '0' && text.back() != '.', "no trailing zeros after the point");
  } else {
    require(value == std::trunc(value), "only whole values go without a point");
  }
  require(significant_digits(text) == shortest_digits(value), "error text has the shortest digits");
}

void check_debug_float(double value) {
  const std::string text = ostrel::text::format_debug_float(value);
  if (!std::isfinite(value)) return check_special(text, value);
  require(same_double(parse_double(text), value), "debug text reads back to the same double");
  const double magnitude = std::fabs(value);
  // Zero lies below 1e-4 but is written plainly, so it is excluded by hand. The lower bound itself
  // stays plain and the upper one takes the exponent.
  const bool exponent = value != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
  // Comparing the two flags checks both directions: an exponent where none belongs fails as well
  // as a missing one.
  require((text.find('e') != std::string::npos) == exponent, "exponent form exactly outside [1e-4, 1e16)");
  if (exponent) {
    const std::string_view power = std::string_view(text).substr(text.find('e') + 1);
    require(!power.starts_with("+") && !power.starts_with("0") && !power.starts_with("-0"),
            "the exponent has no sign or leading zeros beyond a minus");
  } else {
    require(text.find('.') != std::string::npos, "debug text always has a fractional part");
  }
  require(significant_digits(text) == shortest_digits(value), "debug text has the shortest digits");
}

// Rebuilds the count in whole numbers, with no floating-point rounding: the text is split at the
// point and its parts are compared with the quotient and remainder of the division by the unit.
void check_duration(std::uint64_t nanoseconds) {
  const std::string text = ostrel::text::format_duration(nanoseconds);
  // The scale is 10 to the power of decimals, so a fraction padded to that many digits is the
  // remainder in nanoseconds.
  struct Unit {
    std::string_view suffix;
    std::uint64_t scale;
    std::size_t decimals;
  };
  const Unit unit = nanoseconds >= 1'000'000'000u ? Unit{"s", 1'000'000'000u, 9}
                    : nanoseconds >= 1'000'000u   ? Unit{"ms", 1'000'000u, 6}
                    : nanoseconds >= 1'000u       ? Unit{"\u00b5s", 1'000u, 3}
                                                  : Unit{"ns", 1u, 0};
  // "s" also ends "ms" and "ns", so this alone does not prove the unit. A leftover letter, as in
  // "5m", fails the digit checks below.
  require(text.ends_with(unit.suffix), "the unit follows the size");
  const std::string_view number = std::string_view(text).substr(0, text.size() - unit.suffix.size());
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
  require(point == std::string_view::npos || (!fraction.empty() && fraction.back() != '0'),
          "no trailing zeros or bare point");
  // The loop below reads no further than unit.decimals, so extra digits would go unnoticed without
  // this check.
  require(fraction.size() <= unit.decimals, "no more decimals than the unit has");

  std::uint64_t whole_value = 0;
  const auto parsed = std::from_chars(whole.data(), whole.data() + whole.size(), whole_value);
  require(parsed.ec == std::errc() && parsed.ptr == whole.data() + whole.size(), "the whole part is a number");
  std::uint64_t fraction_value = 0;
  // Missing digits count as zeros: 1'500'000 gives "1.5ms", whose "5" becomes 500000, the
  // remainder by 1'000'000. For ns the loop does not run and the fraction stays 0.
  for (std::size_t i = 0; i < unit.decimals; ++i) {
    const char digit = i < fraction.size() ? fraction[i] : '0';
    require(digit >= '0' && digit <= '9', "the fraction is digits");
    fraction_value = fraction_value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  require(whole_value == nanoseconds / unit.scale && fraction_value == nanoseconds % unit.scale,
          "the duration reads back to the same nanoseconds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrel::fuzz::FuzzInput input(data, size);
  const std::uint64_t bits = input.take_u64();
  // Reinterpreting the bits, rather than converting the number, lets the input reach NaNs,
  // infinities, subnormals and -0.0.
  const double value = std::bit_cast<double>(bits);
  check_error_float(value);
  check_debug_float(value);
  check_duration(bits);
  return 0;
}
