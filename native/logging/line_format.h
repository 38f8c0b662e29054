// The written form of a record: the colour decision in its two stages, the UTC timestamp and
// the line itself, as pure functions so the bytes can be checked exactly.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "logging/log.h"

namespace ostrel::logging {

enum class WriteStyle : std::uint8_t { Auto, Always, Never };

// Exactly "auto", "always" or "never"; anything else, and an unset variable, is Auto.
WriteStyle parse_write_style(std::optional<std::string_view> value);

// Decided at set-up. Conditional colour is settled per thread, at its first line.
enum class ColorChoice : std::uint8_t { Never, Always, Conditional };

ColorChoice choose_color(WriteStyle style, bool stderr_is_terminal);

// Conditional colour holds if TERM is set to anything but "dumb" and NO_COLOR is not set at
// all; Always and Never ignore both.
bool resolve_color(ColorChoice choice, std::optional<std::string_view> term, bool no_color_set);

// The largest second that has a four-digit year: 9999-12-31T23:59:59Z.
inline constexpr std::int64_t kLastTimestampSecond = 253'402'300'799;

// Appends YYYY-MM-DDTHH:MM:SSZ for whole seconds since 1970 in UTC. Returns false and
// appends nothing outside 1970 to 9999.
bool append_timestamp(std::string& out, std::int64_t unix_seconds);

// Appends one line: "[" timestamp " " level " " target "] " message "\n", the level padded
// to five characters, no target part for an empty target, each line break in the message
// followed by four spaces. The fraction of a second is cut off; a wall clock outside 1970 to
// 9999 leaves the timestamp and its space out ("[ERROR target] message"). With colour, the
// brackets and the level are wrapped in ANSI escape sequences.
void append_log_line(std::string& out, timespec wall_clock, LogLevel level, std::string_view target,
                     std::string_view message, bool color);

}  // namespace ostrel::logging
