// Placeholder until the logger lands: nothing is admitted, nothing is written.
#include "logging/log.h"

namespace ostrel::logging {

std::atomic<std::uint8_t> max_log_level{static_cast<std::uint8_t>(LogLevel::Off)};

void setup_logging() {}

void log_record(LogLevel, std::string_view, std::string_view) {}

}  // namespace ostrel::logging
