/*
 * Runs utf8_error over a table of byte strings and compares the exact text it returns, or expects
 * no error where a case's error is null. The table covers whole sequences of one to four bytes,
 * bytes that cannot start one, a bad byte at each later position and input that ends early. The
 * case name labels both the test and its printed parameter.
 */
#include "binding/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::binding {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  const char* error;  // nullptr: valid
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, DescribesTheFirstFault) {
  const auto& c = GetParam();
  auto error = utf8_error(c.bytes);
  if (c.error == nullptr) {
    EXPECT_FALSE(error.has_value()) << *error;
  } else {
    // ASSERT ends the test here, since the next line would otherwise dereference an empty
    // optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.error);
  }
}

// N counts the bytes accepted before the one that does not fit, and is at least 1: E2 82 28 fails
// at its third byte and gives 2. The embedded NUL needs the explicit length 3, as a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    ::testing::Values(
        Utf8Case{"empty", "", nullptr},
        Utf8Case{"ascii", "a/b.raw", nullptr},
        Utf8Case{"two_three_four_byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", nullptr},
        Utf8Case{"embedded_nul", std::string("a\0b", 3), nullptr},
        Utf8Case{"lone_continuation", "ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        Utf8Case{"overlong_c0", "\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"bad_second_of_three", "x\xE2\x28\xA1", "invalid utf-8 sequence of 1 bytes from index 1"},
        Utf8Case{"bad_third_of_three", "\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 0"},
        Utf8Case{"surrogate", "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"bad_fourth_of_four", "\xF0\x9F\x8E\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
        Utf8Case{"above_u10ffff", "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"f5_never_starts", "\xF5\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"cut_after_one", "ok\xE2", "incomplete utf-8 byte sequence from index 2"},
        Utf8Case{"cut_after_two", "\xF0\x9F\x8E", "incomplete utf-8 byte sequence from index 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::binding
