// The float, duration and decimal notations, and str_cat.
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "text/format.h"

namespace ostrel::text {
namespace {

// One row of the table below; the comparison is std::string against const char*, so it checks the
// characters and not the pointer.
struct DurationCase {
  std::uint64_t nanoseconds;
  const char* text;
};

// Rows stand on both sides of each unit change, and nothing is rounded up into the next unit:
// 999'999 stays 999.999µs. For 12'034'000 the quotient is 12 and the remainder 34'000, which is
// laid out as the six digits 034000 before the zeros at its end go, giving 12.034ms.
TEST(FormatDuration, PicksTheUnitAndDropsTrailingZeros) {
  const DurationCase cases[] = {
      {0, "0ns"},
      {850, "850ns"},
      {999, "999ns"},
      {1'000, "1\u00b5s"},
      {3'200, "3.2\u00b5s"},
      {999'999, "999.999\u00b5s"},
      {1'000'000, "1ms"},
      {12'034'000, "12.034ms"},
      {1'234'567, "1.234567ms"},
      {999'999'999, "999.999999ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {2'000'000'000, "2s"},
      {2'000'000'001, "2.000000001s"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073.709551615s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.nanoseconds), c.text) << c.nanoseconds << "ns";
}

// The text is a std::string because some rows build their run of zeros at run time.
struct FloatCase {
  double value;
  std::string text;
};

// Comparing texts lets NaN have a row, since the value itself equals nothing. 0.00001 has exponent
// -5, so four zeros go between "0." and the digit 1.
TEST(FormatErrorFloat, ShortestDigitsWithoutExponent) {
  const FloatCase cases[] = {
      {0.0, "0"},
      {2.0, "2"},
      {1.5, "1.5"},
      {0.00001, "0.00001"},
      {1000.0, "1000"},
      {-0.25, "-0.25"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      // The shortest digits padded with zeros, not the exact binary value.
      {1e300, "1" + std::string(300, '0')},
      {1e23, "1" + std::string(23, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(format_error_float(c.value), c.text);
}

// The fixed range includes 1e-4 and excludes 1e16; 9999999999999998 is the last double below that
// end, as doubles there lie 2 apart. Zero is below 1e-4 but keeps the fixed form.
TEST(FormatDebugFloat, AlwaysFractionalAndExponentOutsideTheFixedRange) {
  const FloatCase cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-3.0, "-3.0"},
      {1.08843537414966, "1.08843537414966"},
      {0.0001, "0.0001"},
      {1.5259021896696422e-5, "1.5259021896696422e-5"},
      {5e-5, "5e-5"},
      {-5e-5, "-5e-5"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_debug_float(c.value), c.text);
}

// The whole text must be consumed, so trailing characters count as a failure. EXPECT does not stop
// the test: after an unreadable text the caller gets 0 and goes on to its own comparison.
double parse_double(const std::string& text) {
  double parsed = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return parsed;
}

TEST(FloatNotations, ReadBackToTheSameDouble) {
  // The constant seed gives the same values in every run, so a failure can be repeated.
  std::mt19937_64 random(20240501);
  for (int i = 0; i < 50'000; ++i) {
    // Random bit patterns cover every exponent, subnormals included.
    double value = std::bit_cast<double>(random());
    // Infinities and NaNs have no digits to read back, and the text "NaN" drops the payload bits.
    if (!std::isfinite(value)) continue;
    auto error_text = format_error_float(value);
    auto debug_text = format_debug_float(value);
    ASSERT_EQ(error_text.find('e'), std::string::npos) << error_text;
    // Bits are compared because == would let -0.0 pass for 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parse_double(error_text)), std::bit_cast<std::uint64_t>(value))
        << error_text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parse_double(debug_text)), std::bit_cast<std::uint64_t>(value))
        << debug_text;
    double magnitude = std::fabs(value);
    // Repeats the condition in format_debug_float; a change to the range there has to be made here
    // too.
    bool exponent_form = value != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    ASSERT_EQ(debug_text.find('e') != std::string::npos, exponent_form) << debug_text;
    if (!exponent_form) {
      ASSERT_NE(debug_text.find('.'), std::string::npos) << debug_text;
    }
  }
}

// The largest unsigned and smallest signed values show that each signedness takes its own 64-bit
// path. The unsigned char prints as the number 200, since only bool and char are kept out of the
// integer overload. Pieces join with no separator.
TEST(StrCat, JoinsTextAndIntegersInDecimal) {
  std::string owned = "b";
  EXPECT_EQ(str_cat("a", owned, std::string_view("c"), -5, std::numeric_limits<std::uint64_t>::max(),
                    std::numeric_limits<std::int64_t>::min(), std::size_t{7}, static_cast<unsigned char>(200)),
            "abc-518446744073709551615-92233720368547758087200");
}

}  // namespace
}  // namespace ostrel::text
