// The process-wide logger: set-up from OSTREL_RESAMPLER_LOG and OSTREL_RESAMPLER_LOG_STYLE,
// log_record, the per-thread line buffer and the locked write to standard error.
#include "logging/logger.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

#include "logging/terminal.h"
#include "text/utf8.h"

namespace ostrel::logging {

std::atomic<std::uint8_t> max_log_level{static_cast<std::uint8_t>(LogLevel::Off)};

namespace {

// Holds a T that is never destroyed: worker threads may still log while the process runs
// its exit-time destructors.
template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ~NoDestructor() {}
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  T& get() { return value_; }

 private:
  union {
    T value_;
  };
};

// Constant-initialised, so usable from any thread at any time.
std::mutex output_lock;
std::atomic<const Logger*> installed_logger{nullptr};

struct LineBuffer {
  std::string text;  // emptied after each line, never shrunk
  std::optional<bool> conditional_color;
};

thread_local LineBuffer line_buffer;

bool line_color(ColorChoice choice, LineBuffer& buffer) {
  if (choice != ColorChoice::Conditional) return choice == ColorChoice::Always;
  if (!buffer.conditional_color) {
    buffer.conditional_color =
        resolve_color(choice, read_utf8_variable("TERM"), std::getenv("NO_COLOR") != nullptr);
  }
  return *buffer.conditional_color;
}

timespec wall_clock_now() {
  // system_clock is the wall clock on every system (CLOCK_REALTIME, GetSystemTimePreciseAsFileTime).
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec now{};
  now.tv_sec = static_cast<std::time_t>(seconds.count());
  now.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  return now;
}

class ErrnoGuard {
 public:
  ErrnoGuard() : saved_(errno) {}
  ~ErrnoGuard() { errno = saved_; }
  ErrnoGuard(const ErrnoGuard&) = delete;
  ErrnoGuard& operator=(const ErrnoGuard&) = delete;

 private:
  int saved_;
};

void install_logger() {
  LoggerSetup setup = make_logger_setup(read_utf8_variable(kFilterVariable), read_utf8_variable(kStyleVariable),
                                        is_terminal(kStandardError));
  for (const auto& warning : setup.warnings) write_locked(kStandardError, warning);
  auto level = setup.filter.max_level();
  static NoDestructor<Logger> logger(std::move(setup.filter), setup.color, kStandardError);
  // The logger is in place before the level that lets call sites reach it is published.
  installed_logger.store(&logger.get(), std::memory_order_release);
  max_log_level.store(static_cast<std::uint8_t>(level), std::memory_order_release);
}

}  // namespace

LoggerSetup make_logger_setup(std::optional<std::string_view> filter_spec,
                              std::optional<std::string_view> write_style, bool stderr_is_terminal) {
  FilterSetup filter = make_log_filter(filter_spec);
  return {std::move(filter.filter), choose_color(parse_write_style(write_style), stderr_is_terminal),
          std::move(filter.warnings)};
}

std::optional<std::string_view> read_utf8_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

void write_locked(int fd, std::string_view bytes) noexcept {
  std::lock_guard lock(output_lock);
  write_all(fd, bytes);
}

void Logger::log(LogLevel level, std::string_view target, std::string_view message) const noexcept {
  ErrnoGuard keep_errno;
  if (!filter_.admits(level, target, message)) return;
  LineBuffer& buffer = line_buffer;
  try {
    buffer.text.clear();
    append_log_line(buffer.text, wall_clock_now(), level, target, message, line_color(color_, buffer));
    write_locked(fd_, buffer.text);
  } catch (...) {
    // Out of memory while formatting: the record is lost.
  }
  buffer.text.clear();
}

void setup_logging() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Out of memory at load leaves logging off rather than failing the load.
    try {
      install_logger();
    } catch (...) {
    }
  });
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  if (const Logger* logger = installed_logger.load(std::memory_order_acquire)) {
    logger->log(level, target, message);
  }
}

}  // namespace ostrel::logging
