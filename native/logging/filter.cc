// Parsing of the filter variable and admission of records.
#include "logging/filter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/utf8.h"

namespace ostrel::logging {
namespace {

constexpr std::array<std::pair<std::string_view, LogLevel>, 6> kLevelNames = {{
    {"off", LogLevel::Off},
    {"error", LogLevel::Error},
    {"warn", LogLevel::Warn},
    {"info", LogLevel::Info},
    {"debug", LogLevel::Debug},
    {"trace", LogLevel::Trace},
}};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string invalid_spec_warning(std::string_view text, std::string_view suffix = {}) {
  std::string warning = "warning: invalid logging spec '";
  warning.append(text);
  warning.append("', ignoring it");
  warning.append(suffix);
  warning.push_back('\n');
  return warning;
}

std::size_t prefix_length(const FilterDirective& directive) {
  return directive.prefix ? directive.prefix->size() : 0;
}

// One entry of the directive list, already trimmed and not empty.
std::optional<FilterDirective> parse_entry(std::string_view entry, std::vector<std::string>& warnings) {
  auto first_equals = entry.find('=');
  if (first_equals == std::string_view::npos) {
    if (auto level = parse_level_name(entry)) return FilterDirective{std::nullopt, *level};
    return FilterDirective{std::string(entry), LogLevel::Trace};
  }
  if (entry.find('=', first_equals + 1) != std::string_view::npos) {
    warnings.push_back(invalid_spec_warning(entry));
    return std::nullopt;
  }
  std::string prefix(entry.substr(0, first_equals));
  auto level_text = text::trim_white_space(entry.substr(first_equals + 1));
  if (level_text.empty()) return FilterDirective{std::move(prefix), LogLevel::Trace};
  if (auto level = parse_level_name(level_text)) return FilterDirective{std::move(prefix), *level};
  warnings.push_back(invalid_spec_warning(level_text));
  return std::nullopt;
}

// A later directive for a prefix replaces the earlier one in its place.
void add_directive(std::vector<FilterDirective>& directives, FilterDirective directive) {
  auto same_prefix = std::ranges::find(directives, directive.prefix, &FilterDirective::prefix);
  if (same_prefix != directives.end()) {
    *same_prefix = std::move(directive);
  } else {
    directives.push_back(std::move(directive));
  }
}

void parse_directives(std::string_view list, std::vector<FilterDirective>& directives,
                      std::vector<std::string>& warnings) {
  while (true) {
    auto comma = list.find(',');
    auto entry = text::trim_white_space(list.substr(0, comma));
    if (!entry.empty()) {
      if (auto directive = parse_entry(entry, warnings)) add_directive(directives, std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// The pattern comes from the environment, so it must not be able to stop the process. The
// regex compiler recurses once per nesting level, which a pattern of this length keeps well
// inside any thread's stack; the automaton's size is capped in logging/CMakeLists.txt.
constexpr std::size_t kLongestPattern = 1024;

// libstdc++ reads the number of a quantifier ({n,m}) or a back-reference (\n) into a long
// with no overflow check. Digits right after '{', ',' or '\\' are where such numbers stand;
// a run longer than 9 digits there is refused before it reaches the compiler.
constexpr std::size_t kLongestPatternNumber = 9;

bool has_oversized_number(std::string_view pattern) {
  std::size_t run = 0;
  bool counting = false;
  for (const char c : pattern) {
    if (counting && c >= '0' && c <= '9') {
      if (++run > kLongestPatternNumber) return true;
      continue;
    }
    counting = c == '{' || c == ',' || c == '\\';
    run = 0;
  }
  return false;
}

// ECMAScript syntax; only whether a message matches counts, so no groups are recorded. With
// libstdc++ the matcher runs in its polynomial mode, which follows all paths of the automaton
// at once instead of backtracking: nested quantifiers such as (a*)* cannot take exponential
// time on a record. That mode has no back-references; a pattern with one fails to compile
// and is dropped with the warning.
std::regex::flag_type pattern_syntax() {
#if defined(__GLIBCXX__)
  return std::regex::ECMAScript | std::regex::nosubs | std::regex_constants::__polynomial;
#else
  return std::regex::ECMAScript | std::regex::nosubs;
#endif
}

// The pattern is checked as written, then compiled inside "[\s\S]*(?:" ... ")[\s\S]*" to
// be matched against whole messages: a search would start the automaton again at every
// position of the message, one whole match runs it once.
std::optional<std::regex> compile_pattern(std::string_view pattern, std::vector<std::string>& warnings) {
  auto warn = [&](std::string_view description) {
    std::string warning = "warning: invalid regex filter - ";
    warning.append(description);
    warning.push_back('\n');
    warnings.push_back(std::move(warning));
  };
  if (pattern.size() > kLongestPattern) {
    warn("the pattern is longer than 1024 bytes");
    return std::nullopt;
  }
  if (has_oversized_number(pattern)) {
    warn("a quantifier or back-reference number longer than 9 digits");
    return std::nullopt;
  }
  try {
    // From a NUL-terminated copy: libstdc++'s scanner looks at the character after a trailing
    // '(' (for "(?"), which would be past the end of a bare view.
    const std::string terminated(pattern);
    const std::regex as_written(terminated, pattern_syntax());
    return std::regex("[\\s\\S]*(?:" + terminated + ")[\\s\\S]*", pattern_syntax());
  } catch (const std::regex_error& error) {
    warn(error.what());
    return std::nullopt;
  }
}

}  // namespace

std::optional<LogLevel> parse_level_name(std::string_view text) {
  for (auto [name, level] : kLevelNames) {
    if (equals_ignoring_ascii_case(text, name)) return level;
  }
  return std::nullopt;
}

LogLevel LogFilter::max_level() const {
  auto highest = LogLevel::Off;
  for (const auto& directive : directives) highest = std::max(highest, directive.level);
  return highest;
}

bool LogFilter::admits(LogLevel level, std::string_view target, std::string_view message) const {
  if (level < LogLevel::Error || level > LogLevel::Trace) return false;  // not a record's level
  auto decider = std::find_if(directives.rbegin(), directives.rend(), [&](const FilterDirective& d) {
    return !d.prefix || target.starts_with(*d.prefix);
  });
  if (decider == directives.rend() || level > decider->level) return false;
  if (!message_pattern) return true;
  // Matching may throw (error_complexity, error_stack, bad_alloc); such a record is dropped.
  // The pattern was compiled to match whole messages that contain a match (compile_pattern).
  try {
    return std::regex_match(message.begin(), message.end(), *message_pattern);
  } catch (...) {
    return false;
  }
}

FilterSetup make_log_filter(std::optional<std::string_view> spec) {
  FilterSetup setup;
  auto& directives = setup.filter.directives;
  if (spec) {
    auto slash = spec->find('/');
    if (slash != std::string_view::npos && spec->find('/', slash + 1) != std::string_view::npos) {
      setup.warnings.push_back(invalid_spec_warning(*spec, " (too many '/'s)"));
    } else {
      parse_directives(spec->substr(0, slash), directives, setup.warnings);
      if (slash != std::string_view::npos) {
        setup.filter.message_pattern = compile_pattern(spec->substr(slash + 1), setup.warnings);
      }
    }
  }
  if (directives.empty()) directives.push_back({std::nullopt, LogLevel::Error});
  std::ranges::stable_sort(directives, {}, prefix_length);
  return setup;
}

}  // namespace ostrel::logging
