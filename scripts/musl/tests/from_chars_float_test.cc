// The floating-point std::from_chars of from_chars_float.h, on texts around each rule: where the
// pattern of each format ends, what is refused, and what is out of range.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// The output starts at a value that no accepted case yields, so a write made on a refused or
// out-of-range text shows up in the comparison.
constexpr double kUntouched = -1234.5;

// For an out-of-range text, `length` still counts the whole number: "1e400" is 5, although no
// value is stored.
struct Case {
  const char* name;
  std::string_view text;
  std::chars_format format;
  std::errc error;
  std::size_t length;  // characters taken; 0 for a refused text
  double value;        // kUntouched where the value must be left alone
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FromCharsDoubleTest : public testing::TestWithParam<Case> {};

TEST_P(FromCharsDoubleTest, TakesTheLongestTextOfTheFormat) {
  const Case& c = GetParam();
  double value = kUntouched;
  // The end comes from the view's size, as from_chars looks for no terminating NUL.
  const auto result = std::from_chars(c.text.data(), c.text.data() + c.text.size(), value, c.format);
  EXPECT_EQ(result.ec, c.error);
  EXPECT_EQ(result.ptr - c.text.data(), static_cast<std::ptrdiff_t>(c.length));
  // NaN is unequal even to itself, so only its kind is checked, not its sign or payload bits.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(value)) << value;
  } else {
    // Comparing bits tells 0.0 from -0.0, which == would not.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.value)) << value;
  }
}

constexpr auto general = std::chars_format::general;
constexpr auto fixed = std::chars_format::fixed;
constexpr auto scientific = std::chars_format::scientific;
constexpr auto hex = std::chars_format::hex;
constexpr auto ok = std::errc();
constexpr auto refused = std::errc::invalid_argument;
constexpr auto out_of_range = std::errc::result_out_of_range;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Several texts hold a shorter valid number inside a longer one. "-0.25e2x" takes 7 characters and
// leaves the x, giving -0.25 * 100 = -25. "1e+" has no exponent digits, so only the 1 is taken. In
// hex, "1.8p4" is 1.5 * 16 = 24, while "0x1p4" ends after its 0 because the prefix is not part of
// the pattern.
INSTANTIATE_TEST_SUITE_P(
    Texts, FromCharsDoubleTest,
    testing::Values(
        Case{"plain", "1.5", general, ok, 3, 1.5},
        Case{"negative_with_exponent", "-0.25e2x", general, ok, 7, -25.0},
        Case{"point_first", ".5", general, ok, 2, 0.5},
        Case{"point_last", "5.;", general, ok, 2, 5.0},
        Case{"plus_refused", "+1", general, refused, 0, kUntouched},
        Case{"space_refused", " 1", general, refused, 0, kUntouched},
        Case{"point_alone_refused", ".", general, refused, 0, kUntouched},
        Case{"minus_alone_refused", "-", general, refused, 0, kUntouched},
        Case{"empty_refused", "", general, refused, 0, kUntouched},
        Case{"exponent_without_digits", "1e+", general, ok, 1, 1.0},
        Case{"fixed_stops_at_exponent", "1e5", fixed, ok, 1, 1.0},
        Case{"scientific_needs_exponent", "1.5", scientific, refused, 0, kUntouched},
        Case{"scientific", "1.5E3", scientific, ok, 5, 1500.0},
        Case{"hex_without_prefix", "1.8p4", hex, ok, 5, 24.0},
        Case{"hex_digits", "-ff", hex, ok, 3, -255.0},
        Case{"hex_prefix_not_taken", "0x1p4", hex, ok, 1, 0.0},
        Case{"shortest_subnormal", "5e-324", general, ok, 6, 5e-324},
        Case{"overflow", "1e400", general, out_of_range, 5, kUntouched},
        Case{"underflow_to_zero", "1e-400", general, out_of_range, 6, kUntouched},
        Case{"infinity", "-Infinity", general, ok, 9, -inf},
        Case{"inf_short_form", "infin", fixed, ok, 3, inf},
        Case{"nan_with_payload", "nan(abc_1)", general, ok, 10, nan},
        Case{"nan_unclosed_payload", "NaN(1", scientific, ok, 3, nan}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// 3.5e38 fits a double but lies above the largest float, so the range must be judged for float,
// not for a wider type narrowed afterwards.
TEST(FromCharsFloat, RangeIsThatOfTheType) {
  const std::string_view above = "3.5e38";
  float value = 1.0F;
  const auto result = std::from_chars(above.data(), above.data() + above.size(), value);
  EXPECT_EQ(result.ec, std::errc::result_out_of_range);
  EXPECT_EQ(value, 1.0F);
  // This decimal lies slightly above the exact largest float but rounds to it, so it must be
  // accepted.
  const std::string_view largest = "3.4028235e38";
  EXPECT_EQ(std::from_chars(largest.data(), largest.data() + largest.size(), value).ec, std::errc());
  EXPECT_EQ(value, std::numeric_limits<float>::max());
}

}  // namespace
