// The module's logger: records (level, target, message) written to standard error as one line
// each, filtered by the OSTREL_RESAMPLER_LOG variable read once at load by setup_logging.
//
// Call sites use log_debug / log_error with a lambda that builds the message. Below
// max_log_level the lambda never runs: the site costs one relaxed atomic load and one compare,
// so no value is computed, no clock read and nothing allocated.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::logging {

enum class LogLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The two targets of the module's own records.
inline constexpr std::string_view kTargetLib = "ostrel_resampler_native_velisto";
inline constexpr std::string_view kTargetHelpers = "ostrel_resampler_native_velisto::helpers";

// The environment variables read by setup_logging: the filter, and the write style
// ("auto", "always" or "never").
inline constexpr char kFilterVariable[] = "OSTREL_RESAMPLER_LOG";
inline constexpr char kStyleVariable[] = "OSTREL_RESAMPLER_LOG_STYLE";

// The highest level any filter directive admits; Off until setup_logging has run.
extern std::atomic<std::uint8_t> max_log_level;

inline bool log_enabled(LogLevel level) {
  return static_cast<std::uint8_t>(level) <= max_log_level.load(std::memory_order_relaxed);
}

// Reads the filter and style variables and installs the process-wide logger. Runs once, at load.
void setup_logging();

// Hands a record to the logger, which applies its filter and writes the line. Never fails.
void log_record(LogLevel level, std::string_view target, std::string_view message);

template <class MakeMessage>
inline void log_at(LogLevel level, std::string_view target, MakeMessage&& make_message) {
  if (log_enabled(level)) [[unlikely]] {
    log_record(level, target, make_message());
  }
}

template <class MakeMessage>
inline void log_debug(std::string_view target, MakeMessage&& make_message) {
  log_at(LogLevel::Debug, target, static_cast<MakeMessage&&>(make_message));
}

template <class MakeMessage>
inline void log_error(std::string_view target, MakeMessage&& make_message) {
  log_at(LogLevel::Error, target, static_cast<MakeMessage&&>(make_message));
}

}  // namespace ostrel::logging
