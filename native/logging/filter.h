// The logger's filter: directives (target prefix and level), the optional message pattern,
// the parser of the filter variable's value, and the admission of a record.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace ostrel::logging {

// A level name (off, error, warn, info, debug, trace, in any ASCII case); numbers are not.
std::optional<LogLevel> parse_level_name(std::string_view text);

struct FilterDirective {
  std::optional<std::string> prefix;  // none covers every target
  LogLevel level = LogLevel::Error;   // admits the levels up to this one

  bool operator==(const FilterDirective&) const = default;
};

struct LogFilter {
  // Sorted by prefix length in bytes (none counting as 0), shortest first; one per prefix.
  std::vector<FilterDirective> directives;
  // Compiled by make_log_filter to match a whole message that contains a match of the
  // variable's pattern.
  std::optional<std::regex> message_pattern;

  // The highest level any directive admits.
  LogLevel max_level() const;

  // The longest matching prefix decides on the level; then the message must match the
  // pattern, if any, somewhere in its text.
  bool admits(LogLevel level, std::string_view target, std::string_view message) const;
};

struct FilterSetup {
  LogFilter filter;
  // Complete lines, each ending in a line feed, for standard error.
  std::vector<std::string> warnings;
};

// Builds the filter from the filter variable's value (nullopt when unset or not UTF-8).
// Invalid parts are skipped with a warning; with no directive left, the single directive
// (no prefix, ERROR) applies.
FilterSetup make_log_filter(std::optional<std::string_view> spec);

}  // namespace ostrel::logging
