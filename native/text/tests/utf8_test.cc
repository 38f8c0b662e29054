// The UTF-8 validator and white-space trimming.
#include <string_view>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/utf8.h"

namespace ostrel::text {
namespace {

using namespace std::string_view_literals;

// The sv suffix takes the length from the literal, so "a\0b" is checked as three bytes and not cut
// at the NUL. ED 9F BF and EE 80 80 are U+D7FF and U+E000, the neighbours of the surrogate range,
// and F4 8F BF BF is U+10FFFF, the last code point.
TEST(IsValidUtf8, AcceptsWellFormedText) {
  for (auto text : {""sv, "debug"sv, "caf\xC3\xA9"sv, "\xE2\x82\xAC"sv, "\xF0\x9F\x8E\xB5"sv, "\xF4\x8F\xBF\xBF"sv,
                    "\xED\x9F\xBF"sv, "\xEE\x80\x80"sv, "a\0b"sv}) {
    EXPECT_TRUE(is_valid_utf8(text)) << ::testing::PrintToString(text);
  }
}

// Many of these have the right bit pattern and fail only on the narrower range of the first or
// second byte: E0 80 AF is a lead byte with two continuations, but after E0 the second byte must
// be at least A0.
TEST(IsValidUtf8, RejectsMalformedText) {
  for (auto text : {
           "\x80"sv,              // stray continuation
           "\xC3"sv,              // truncated at the end
           "\xE2\x82"sv,          // truncated at the end
           "\xC3("sv,             // continuation missing
           "\xC0\xAF"sv,          // overlong '/'
           "\xC1\xBF"sv,          // overlong
           "\xE0\x80\xAF"sv,      // overlong three-byte form
           "\xF0\x82\x82\xAC"sv,  // overlong four-byte form
           "\xED\xA0\x80"sv,      // surrogate U+D800
           "\xED\xBF\xBF"sv,      // surrogate U+DFFF
           "\xF4\x90\x80\x80"sv,  // above U+10FFFF
           "\xF5\x80\x80\x80"sv,  // lead byte past F4
           "\xFF"sv,
           "debug\xFE"sv,
       }) {
    EXPECT_FALSE(is_valid_utf8(text)) << ::testing::PrintToString(text);
  }
}

// In the mixed row the front loses three bytes, then two, and the back three, which leaves the
// single x.
TEST(TrimWhiteSpace, DropsAsciiAndUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: joined to
  // "debug", \xA0 would swallow the d, e and b.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  debug ", "debug"},
      {"a b", "a b"},
      {"\xC2\xA0" "debug" "\xE3\x80\x80", "debug"},  // no-break space, ideographic space
      {"\xE2\x80\x83\xC2\x85x\xE2\x80\xA8", "x"},      // em space, next line, line separator
      {"\xC3\xA9", "\xC3\xA9"},                        // e acute is not white space
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},        // zero-width space is not White_Space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(c.text);
}

// The descriptions of the first fault, as argument errors show them.
struct Utf8ErrorCase {
  // Becomes the end of the test's name, so it must be unique, not empty, and made of letters,
  // digits and underscores.
  const char* name;
  // A plain literal converts only up to its first NUL, so a row with an embedded NUL has to pass
  // its length.
  std::string bytes;
  const char* error;  // nullptr: valid
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Utf8ErrorCase.
void PrintTo(const Utf8ErrorCase& c, std::ostream* os) { *os << c.name; }

class Utf8ErrorTest : public ::testing::TestWithParam<Utf8ErrorCase> {};

// The reported length counts the bytes that fitted before the fault, and at least 1. In E2 82 28
// the second byte fits and the third does not, giving 2 bytes from index 0. F5 80 is invalid
// rather than incomplete, because F5 is refused before the remaining length matters.
TEST_P(Utf8ErrorTest, DescribesTheFirstFault) {
  const auto& c = GetParam();
  auto error = utf8_error(c.bytes);
  if (c.error == nullptr) {
    // The message, and with it *error, is evaluated only when the check fails, that is, when there
    // is a text to show.
    EXPECT_FALSE(error.has_value()) << *error;
  } else {
    // ASSERT leaves the test here, so the next line never dereferences an empty optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.error);
  }
}

// The lambda names each test after its row instead of its position, so rows can be inserted
// without renaming the others.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8ErrorTest,
    ::testing::Values(
        Utf8ErrorCase{"empty", "", nullptr},
        Utf8ErrorCase{"ascii", "a/b.raw", nullptr},
        Utf8ErrorCase{"two_three_four_byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", nullptr},
        Utf8ErrorCase{"embedded_nul", std::string("a\0b", 3), nullptr},
        Utf8ErrorCase{"lone_continuation", "ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        Utf8ErrorCase{"overlong_c0", "\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8ErrorCase{"bad_second_of_three", "x\xE2\x28\xA1", "invalid utf-8 sequence of 1 bytes from index 1"},
        Utf8ErrorCase{"bad_third_of_three", "\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 0"},
        Utf8ErrorCase{"surrogate", "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8ErrorCase{"bad_fourth_of_four", "\xF0\x9F\x8E\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
        Utf8ErrorCase{"above_u10ffff", "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8ErrorCase{"f5_never_starts", "\xF5\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8ErrorCase{"cut_after_one", "ok\xE2", "incomplete utf-8 byte sequence from index 2"},
        Utf8ErrorCase{"cut_after_two", "\xF0\x9F\x8E", "incomplete utf-8 byte sequence from index 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::text
