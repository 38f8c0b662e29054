// The log filter parser with its message pattern. Any value of the filter variable must give
// a usable filter: directives sorted by prefix length with one per prefix, a maximum level
// that is theirs, warnings as whole lines; and admission must behave as a level filter whose
// pattern can only narrow it.
//
// Input: the variable's value up to the first NUL byte (a value that is not UTF-8 counts as
// unset, as at set-up), then a message text of at most 256 bytes, the size of the module's
// longest messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.h"
#include "logging/filter.h"
#include "logging/log.h"
#include "text/utf8.h"

namespace {

using ostrel::fuzz::require;
using ostrel::logging::LogFilter;
using ostrel::logging::LogLevel;

constexpr std::size_t kLongestMessage = 256;

constexpr LogLevel kLevels[] = {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Trace};
constexpr std::string_view kTargets[] = {ostrel::logging::kTargetLib, ostrel::logging::kTargetHelpers, ""};

std::size_t prefix_length(const ostrel::logging::FilterDirective& directive) {
  return directive.prefix ? directive.prefix->size() : 0;
}

void check_directives(const LogFilter& filter) {
  const auto& directives = filter.directives;
  require(!directives.empty(), "at least one directive");
  LogLevel highest = LogLevel::Off;
  for (std::size_t i = 0; i < directives.size(); ++i) {
    highest = std::max(highest, directives[i].level);
    if (i > 0) require(prefix_length(directives[i - 1]) <= prefix_length(directives[i]), "sorted by prefix length");
    for (std::size_t j = 0; j < i; ++j) require(directives[j].prefix != directives[i].prefix, "one per prefix");
  }
  require(filter.max_level() == highest, "max_level is the highest directive level");
}

void check_admission(const LogFilter& filter, std::string_view message) {
  LogFilter unpatterned;
  unpatterned.directives = filter.directives;
  for (const std::string_view target : kTargets) {
    bool admitted_less_severe = false;
    // From the least severe level up: once a level is admitted, every more severe one is.
    for (auto level = std::rbegin(kLevels); level != std::rend(kLevels); ++level) {
      const bool admitted = filter.admits(*level, target, message);
      require(!admitted_less_severe || admitted, "a level filter admits every more severe level");
      require(!admitted || *level <= filter.max_level(), "nothing above max_level is admitted");
      require(!admitted || unpatterned.admits(*level, target, message), "the pattern only narrows");
      admitted_less_severe = admitted;
    }
    require(!filter.admits(LogLevel::Off, target, message), "Off is not a record level");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view value = bytes.substr(0, nul);
  const std::string_view message =
      nul == std::string_view::npos ? std::string_view{} : bytes.substr(nul + 1, kLongestMessage);
  const std::optional<std::string_view> spec =
      ostrel::text::is_valid_utf8(value) ? std::optional(value) : std::nullopt;

  const ostrel::logging::FilterSetup setup = ostrel::logging::make_log_filter(spec);
  for (const auto& warning : setup.warnings) {
    require(warning.starts_with("warning: invalid ") && warning.ends_with("\n"), "warnings are whole lines");
  }
  check_directives(setup.filter);

  const std::size_t slashes = spec ? static_cast<std::size_t>(std::count(spec->begin(), spec->end(), '/')) : 0;
  if (slashes == 0) require(!setup.filter.message_pattern, "no pattern without a '/'");
  if (slashes > 1) {
    require(setup.warnings.size() == 1 && setup.filter.directives.size() == 1 && !setup.filter.message_pattern &&
                !setup.filter.directives[0].prefix && setup.filter.directives[0].level == LogLevel::Error,
            "too many '/'s leave the default filter");
  }
  check_admission(setup.filter, message);
  return 0;
}
