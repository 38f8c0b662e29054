// The logger behind log_record: its set-up from the variables' values, and the Logger that
// admits records and writes them, one line per write, to a file descriptor (standard error
// for the process-wide one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/filter.h"
#include "logging/line_format.h"
#include "logging/log.h"

namespace ostrel::logging {

struct LoggerSetup {
  LogFilter filter;
  ColorChoice color = ColorChoice::Never;
  std::vector<std::string> warnings;  // for standard error, as they stand
};

// The set-up as a function of the inputs it reads: the two variables' values (nullopt when
// unset or not valid UTF-8) and whether standard error is a terminal.
LoggerSetup make_logger_setup(std::optional<std::string_view> filter_spec,
                              std::optional<std::string_view> write_style, bool stderr_is_terminal);

// The value of an environment variable, nullopt if it is unset or not valid UTF-8.
std::optional<std::string_view> read_utf8_variable(const char* name);

// Writes all of bytes to fd under the process-wide output lock, so that lines of different
// threads never interleave. Interrupted writes are repeated, short writes continued, and a
// full non-blocking descriptor waited on until it takes more; any other failure drops the rest
// silently.
void write_locked(int fd, std::string_view bytes) noexcept;

class Logger {
 public:
  Logger(LogFilter filter, ColorChoice color, int fd) : filter_(std::move(filter)), color_(color), fd_(fd) {}

  const LogFilter& filter() const { return filter_; }

  // Admits the record and writes it as one line, formatted in the calling thread's buffer.
  // Never fails and leaves errno as it was; a record that cannot be written is lost.
  void log(LogLevel level, std::string_view target, std::string_view message) const noexcept;

 private:
  LogFilter filter_;
  ColorChoice color_;
  int fd_;
};

}  // namespace ostrel::logging
