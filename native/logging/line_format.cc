// Line format, timestamp and colour decision of the logger.
#include "logging/line_format.h"

#include <array>

namespace ostrel::logging {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
// Colour 8 of the 256-colour palette, usually a dark grey.
constexpr std::string_view kBracketColor = "\x1b[38;5;8m";

struct LevelStyle {
  std::string_view padded_name;
  std::string_view color;
};

// Indexed by the level's value; Off never reaches a line.
constexpr std::array<LevelStyle, 6> kLevelStyles = {{
    {"OFF  ", ""},
    {"ERROR", "\x1b[1m\x1b[31m"},
    {"WARN ", "\x1b[33m"},
    {"INFO ", "\x1b[32m"},
    {"DEBUG", "\x1b[34m"},
    {"TRACE", "\x1b[36m"},
}};

// With colour, resets on both sides keep the bracket's colour from mixing with the text around it;
// without colour exactly one byte is added.
void append_bracket(std::string& out, char bracket, bool color) {
  if (color) {
    out.append(kReset);
    out.append(kBracketColor);
  }
  out.push_back(bracket);
  if (color) out.append(kReset);
}

void append_level(std::string& out, LogLevel level, bool color) {
  auto index = static_cast<std::size_t>(level);
  // A level value outside the table falls back to entry 0 instead of indexing past the end.
  const LevelStyle& style = kLevelStyles[index < kLevelStyles.size() ? index : 0];
  if (color) {
    out.append(kReset);
    out.append(style.color);
  }
  out.append(style.padded_name);
  if (color) out.append(kReset);
}

// The value must be below 100: the tens digit is not reduced, so 100 would give ':' as its first
// character.
void append_two_digits(std::string& out, unsigned value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// Proleptic Gregorian date of a day count since 1970-01-01, in 400-year eras of 146097 days
// counted from 0000-03-01 so that the leap day falls at the end of each era year.
CivilDate civil_from_days(std::int64_t days) {
  // Moves day 0 from 1970-01-01 to 0000-03-01; the two are 719468 days apart.
  days += 719468;
  // Division truncates towards zero, so negative days are shifted first to round down: -1 gives
  // era -1 and day_of_era 146096.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. On the era's last day, 146096 - 100 + 4 - 1 =
  // 145999 gives year 399; without the last term it would be 400.
  unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March on span 153 days. Day 31 of the year gives (155 + 2) / 153 = 1, April,
  // and the next line gives 31 - 31 + 1 = 1, the first.
  unsigned shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year. Day count 0 gives era 4, year_of_era 369 and month 1: 1600 + 369 + 1 = 1970.
  std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

WriteStyle parse_write_style(std::optional<std::string_view> value) {
  // The comparison is case-sensitive, and an unset value equals neither text.
  if (value == "always") return WriteStyle::Always;
  if (value == "never") return WriteStyle::Never;
  return WriteStyle::Auto;
}

ColorChoice choose_color(WriteStyle style, bool stderr_is_terminal) {
  switch (style) {
    case WriteStyle::Always:
      return ColorChoice::Always;
    case WriteStyle::Never:
      return ColorChoice::Never;
    case WriteStyle::Auto:
      break;
  }
  // Without a terminal the answer is final here; with one, resolve_color still has to consult the
  // environment.
  return stderr_is_terminal ? ColorChoice::Conditional : ColorChoice::Never;
}

bool resolve_color(ColorChoice choice, std::optional<std::string_view> term, bool no_color_set) {
  switch (choice) {
    case ColorChoice::Always:
      return true;
    case ColorChoice::Never:
      return false;
    case ColorChoice::Conditional:
      break;
  }
  // An unset TERM means no colour, while an empty one counts as set.
  return term && *term != "dumb" && !no_color_set;
}

bool append_timestamp(std::string& out, std::int64_t unix_seconds) {
  // Checked before anything is appended, so a refusal leaves out untouched; the bounds also keep
  // the year within the four digits written below.
  if (unix_seconds < 0 || unix_seconds > kLastTimestampSecond) return false;
  std::int64_t days = unix_seconds / 86400;
  auto second_of_day = static_cast<unsigned>(unix_seconds % 86400);
  CivilDate date = civil_from_days(days);
  auto year = static_cast<unsigned>(date.year);
  append_two_digits(out, year / 100);
  append_two_digits(out, year % 100);
  out.push_back('-');
  append_two_digits(out, date.month);
  out.push_back('-');
  append_two_digits(out, date.day);
  out.push_back('T');
  append_two_digits(out, second_of_day / 3600);
  out.push_back(':');
  append_two_digits(out, second_of_day / 60 % 60);
  out.push_back(':');
  append_two_digits(out, second_of_day % 60);
  out.push_back('Z');
  return true;
}

void append_log_line(std::string& out, timespec wall_clock, LogLevel level, std::string_view target,
                     std::string_view message, bool color) {
  append_bracket(out, '[', color);
  // A normalised timespec has 0 <= tv_nsec < 1e9, so tv_sec is the second cut off.
  if (append_timestamp(out, static_cast<std::int64_t>(wall_clock.tv_sec))) out.push_back(' ');
  append_level(out, level, color);
  if (!target.empty()) {
    out.push_back(' ');
    out.append(target);
  }
  append_bracket(out, ']', color);
  out.push_back(' ');
  // Each pass consumes the text through one line break: "a\nb" is written as "a", a break, four
  // spaces and "b". A message ending in a break therefore ends with a line of four spaces.
  while (true) {
    auto line_break = message.find('\n');
    if (line_break == std::string_view::npos) break;
    out.append(message.substr(0, line_break));
    out.append("\n    ");
    message.remove_prefix(line_break + 1);
  }
  out.append(message);
  out.push_back('\n');
}

}  // namespace ostrel::logging
