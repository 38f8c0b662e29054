// The line format byte for byte, the UTC timestamp, and the colour decision.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "logging/line_format.h"

namespace ostrel::logging {
namespace {

// 2024-05-01T09:30:07.999999999Z: the fraction must be cut off, not rounded.
constexpr timespec kWallClock{1'714'555'807, 999'999'999};

std::string line(timespec wall_clock, LogLevel level, std::string_view target, std::string_view message,
                 bool color) {
  std::string out;
  append_log_line(out, wall_clock, level, target, message, color);
  return out;
}

// Shared by the plain and the colour table. The text members are views, so a row may hold only
// text that outlives the tests, such as literals and the target constants.
struct LineCase {
  const char* name;
  LogLevel level;
  std::string_view target;
  std::string_view message;
  std::string_view expected;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// Level names are padded to five characters, so INFO is followed by its padding and then the
// separating space. An empty target drops the separator but keeps the padding: "INFO ]" against
// "ERROR]". Each line break in a message is followed by four spaces, even a final one, so "end\n"
// gives a second line of blanks.
const LineCase kPlainLines[] = {
    {"Debug", LogLevel::Debug, kTargetLib, "Resampling buffer took: 1.234567ms",
     "[2024-05-01T09:30:07Z DEBUG ostrel_resampler_native_velisto] Resampling buffer took: 1.234567ms\n"},
    {"ErrorHelpers", LogLevel::Error, kTargetHelpers, "Cannot clear tmp : x",
     "[2024-05-01T09:30:07Z ERROR ostrel_resampler_native_velisto::helpers] Cannot clear tmp : x\n"},
    {"InfoPadded", LogLevel::Info, "t", "m", "[2024-05-01T09:30:07Z INFO  t] m\n"},
    {"WarnPadded", LogLevel::Warn, "t", "m", "[2024-05-01T09:30:07Z WARN  t] m\n"},
    {"Trace", LogLevel::Trace, "t", "m", "[2024-05-01T09:30:07Z TRACE t] m\n"},
    {"EmptyTarget", LogLevel::Error, "", "m", "[2024-05-01T09:30:07Z ERROR] m\n"},
    {"EmptyTargetPadded", LogLevel::Info, "", "m", "[2024-05-01T09:30:07Z INFO ] m\n"},
    {"ContinuationIndented", LogLevel::Debug, "t", "one\ntwo\n\nfour",
     "[2024-05-01T09:30:07Z DEBUG t] one\n    two\n    \n    four\n"},
    {"TrailingLineBreak", LogLevel::Debug, "t", "end\n", "[2024-05-01T09:30:07Z DEBUG t] end\n    \n"},
    {"EmptyMessage", LogLevel::Debug, "t", "", "[2024-05-01T09:30:07Z DEBUG t] \n"},
    {"MessageKeptAsItStands", LogLevel::Debug, "t", "a\r\tb \x1b[0m", "[2024-05-01T09:30:07Z DEBUG t] a\r\tb \x1b[0m\n"},
};

class PlainLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(PlainLine, IsExact) {
  const LineCase& c = GetParam();
  EXPECT_EQ(line(kWallClock, c.level, c.target, c.message, false), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainLine, ::testing::ValuesIn(kPlainLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// A macro, because the compiler joins adjacent literals only; a named constant could not take part
// in that.
#define ESC "\x1b"
constexpr std::string_view kOpen = ESC "[0m" ESC "[38;5;8m[" ESC "[0m";
constexpr std::string_view kClose = ESC "[0m" ESC "[38;5;8m]" ESC "[0m";

// Time, target and message stay bare. The padding lies inside the level's colour ("WARN " and then
// the reset), and Error alone gets the extra [1m code. With an empty target the level's reset is
// followed at once by the closing bracket's codes.
const LineCase kColorLines[] = {
    {"Error", LogLevel::Error, "t", "a\nb",
     ESC "[0m" ESC "[38;5;8m[" ESC "[0m2024-05-01T09:30:07Z " ESC "[0m" ESC "[1m" ESC "[31mERROR" ESC "[0m t" ESC
         "[0m" ESC "[38;5;8m]" ESC "[0m a\n    b\n"},
    {"Warn", LogLevel::Warn, "t", "m",
     ESC "[0m" ESC "[38;5;8m[" ESC "[0m2024-05-01T09:30:07Z " ESC "[0m" ESC "[33mWARN " ESC "[0m t" ESC "[0m" ESC
         "[38;5;8m]" ESC "[0m m\n"},
    {"Info", LogLevel::Info, "t", "m",
     ESC "[0m" ESC "[38;5;8m[" ESC "[0m2024-05-01T09:30:07Z " ESC "[0m" ESC "[32mINFO " ESC "[0m t" ESC "[0m" ESC
         "[38;5;8m]" ESC "[0m m\n"},
    {"Debug", LogLevel::Debug, "t", "m",
     ESC "[0m" ESC "[38;5;8m[" ESC "[0m2024-05-01T09:30:07Z " ESC "[0m" ESC "[34mDEBUG" ESC "[0m t" ESC "[0m" ESC
         "[38;5;8m]" ESC "[0m m\n"},
    {"Trace", LogLevel::Trace, "t", "m",
     ESC "[0m" ESC "[38;5;8m[" ESC "[0m2024-05-01T09:30:07Z " ESC "[0m" ESC "[36mTRACE" ESC "[0m t" ESC "[0m" ESC
         "[38;5;8m]" ESC "[0m m\n"},
    {"EmptyTarget", LogLevel::Debug, "", "m",
     ESC "[0m" ESC "[38;5;8m[" ESC "[0m2024-05-01T09:30:07Z " ESC "[0m" ESC "[34mDEBUG" ESC "[0m" ESC "[0m" ESC
         "[38;5;8m]" ESC "[0m m\n"},
};

class ColorLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ColorLine, WrapsOnlyBracketsAndLevel) {
  const LineCase& c = GetParam();
  EXPECT_EQ(line(kWallClock, c.level, c.target, c.message, true), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorLine, ::testing::ValuesIn(kColorLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Two rows lie 59 days after the start of their year: that is 29 February in 2000 but 1 March in
// 2100, which has no leap day. 2'147'483'648 is one more than a signed 32-bit number holds, and
// the INT64 limits would overflow in arithmetic done ahead of a range check.
TEST(Timestamp, CivilTimeInUtc) {
  struct Case {
    std::int64_t seconds;
    std::optional<std::string_view> text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {946'684'799, "1999-12-31T23:59:59Z"},
      {951'782'400, "2000-02-29T00:00:00Z"},
      {2'147'483'648, "2038-01-19T03:14:08Z"},
      {4'107'542'400, "2100-03-01T00:00:00Z"},
      {kLastTimestampSecond, "9999-12-31T23:59:59Z"},
      {kLastTimestampSecond + 1, std::nullopt},
      {-1, std::nullopt},
      {INT64_MIN, std::nullopt},
      {INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    // Starting from "x" shows both that the text is appended and that a refused time leaves the
    // string as it was.
    std::string out = "x";
    bool written = append_timestamp(out, c.seconds);
    EXPECT_EQ(written, c.text.has_value()) << c.seconds;
    std::string expected = "x";
    expected.append(c.text.value_or(""));
    EXPECT_EQ(out, expected) << c.seconds;
  }
}

// The first time is half a second before 1970 (-1 s plus 0.5 s), the second lies just past the
// year 9999. The space after the timestamp goes with it, so the level directly follows the
// bracket.
TEST(LineFormat, WithoutTimestampOutsideTheFourDigitYears) {
  for (timespec wall_clock : {timespec{-1, 500'000'000}, timespec{kLastTimestampSecond + 1, 0}}) {
    EXPECT_EQ(line(wall_clock, LogLevel::Error, "t", "m", false), "[ERROR t] m\n");
    EXPECT_EQ(line(wall_clock, LogLevel::Warn, "", "m", false), "[WARN ] m\n");
    EXPECT_EQ(line(wall_clock, LogLevel::Debug, "t", "m", true),
              std::string(kOpen) + ESC "[0m" ESC "[34mDEBUG" ESC "[0m t" + std::string(kClose) + " m\n");
  }
}

// The output is not cleared by append_log_line, which is why Logger::log empties the thread's
// buffer before formatting.
TEST(LineFormat, AppendsToWhatTheBufferHolds) {
  std::string out = "kept";
  append_log_line(out, kWallClock, LogLevel::Error, "t", "m", false);
  EXPECT_EQ(out, "kept[2024-05-01T09:30:07Z ERROR t] m\n");
}

// Case and blanks count here, unlike for levels in the filter variable, and an unknown value falls
// back to Auto.
TEST(WriteStyle, ExactNamesElseAuto) {
  const std::pair<std::optional<std::string_view>, WriteStyle> cases[] = {
      {"auto", WriteStyle::Auto},   {"always", WriteStyle::Always}, {"never", WriteStyle::Never},
      {"Always", WriteStyle::Auto}, {"NEVER", WriteStyle::Auto},    {" never", WriteStyle::Auto},
      {"", WriteStyle::Auto},       {std::nullopt, WriteStyle::Auto},
  };
  for (auto [value, style] : cases) EXPECT_EQ(parse_write_style(value), style) << value.value_or("(unset)");
}

struct ColorCase {
  const char* name;
  WriteStyle style;
  bool terminal;
  // An empty TERM counts as set and permits colour; under Auto an unset one rules it out.
  std::optional<std::string_view> term;
  // Only presence counts: line_color passes on whether getenv found NO_COLOR, whatever its value.
  bool no_color_set;
  bool color;
};

void PrintTo(const ColorCase& c, std::ostream* out) { *out << c.name; }

const ColorCase kColorCases[] = {
    {"NeverOnTerminal", WriteStyle::Never, true, "xterm", false, false},
    {"AlwaysToFile", WriteStyle::Always, false, "xterm", false, true},
    {"AlwaysIgnoresDumbAndNoColor", WriteStyle::Always, false, "dumb", true, true},
    {"AlwaysIgnoresUnsetTerm", WriteStyle::Always, true, std::nullopt, false, true},
    {"AutoToFile", WriteStyle::Auto, false, "xterm", false, false},
    {"AutoOnTerminal", WriteStyle::Auto, true, "xterm-256color", false, true},
    {"AutoOnTerminalEmptyTerm", WriteStyle::Auto, true, "", false, true},
    {"AutoOnTerminalDumb", WriteStyle::Auto, true, "dumb", false, false},
    {"AutoOnTerminalNoTerm", WriteStyle::Auto, true, std::nullopt, false, false},
    {"AutoOnTerminalNoColor", WriteStyle::Auto, true, "xterm", true, false},
};

class ColorDecision : public ::testing::TestWithParam<ColorCase> {};

// In the logger the stages run at different times: make_logger_setup calls choose_color, and
// line_color calls resolve_color at a thread's first line and keeps the answer for that thread.
// line_color does so just for Conditional, but here every choice goes through, so Always and Never
// must come out of resolve_color untouched by TERM and NO_COLOR.
TEST_P(ColorDecision, InTwoStages) {
  const ColorCase& c = GetParam();
  EXPECT_EQ(resolve_color(choose_color(c.style, c.terminal), c.term, c.no_color_set), c.color);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorDecision, ::testing::ValuesIn(kColorCases),
                         [](const ::testing::TestParamInfo<ColorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::logging
