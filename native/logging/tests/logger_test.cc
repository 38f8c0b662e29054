// The logger end to end inside the process: admission and writing to a file descriptor,
// whole lines under concurrency, the per-thread colour decision, the lazy call site, and
// setup_logging reading the environment once.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "text/format.h"
#include "logging/log.h"
#include "logging/logger.h"

namespace ostrel::logging {
namespace {

// An anonymous temporary file, read back as a whole.
class TempFile {
 public:
  TempFile() : file_(std::tmpfile()) {}
  ~TempFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Copying is off because two owners would each close the same stream.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fileno(file_); }

  std::string contents() const {
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    while (true) {
      // pread takes its own offset and leaves the descriptor's file position alone, so reading the
      // contents does not move where a later write through the same descriptor lands.
      ssize_t n = pread(fd(), chunk, sizeof chunk, offset);
      // Zero is the end of the file and a negative result an error; both end the loop, and the
      // text read so far is returned.
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      offset += n;
    }
    return text;
  }

 private:
  std::FILE* file_;
};

// Sets or unsets an environment variable for the scope, then puts the old value back.
class ScopedVariable {
 public:
  // Only the pointer to the name is kept, so the name must outlive this object. The old value is
  // copied into a string before set() runs, because changing the environment may invalidate what
  // getenv returned.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    // An empty string is still a value and sets the variable to empty; only nullopt removes it.
    // The destructor relies on this to restore a variable that was unset before.
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

const std::string kStamp = R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )";

// A final newline adds no empty element, an inner empty line is kept, and an unterminated tail
// counts as a line: "a\n\nb" is cut at 1, 2 and the end, giving "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(Logger, WritesAdmittedRecordsAsLines) {
  TempFile file;
  // The one directive covers the helpers target up to debug, so of the four records below the
  // second fails on its target and the third on its level.
  Logger logger(make_log_filter("ostrel_resampler_native_velisto::helpers=debug").filter, ColorChoice::Never,
                file.fd());
  logger.log(LogLevel::Debug, kTargetHelpers, "i16_buffer_to_vecs conversion of 2 channels");
  logger.log(LogLevel::Error, kTargetLib, "not covered");
  logger.log(LogLevel::Trace, kTargetHelpers, "above the level");
  logger.log(LogLevel::Error, kTargetHelpers, "Cannot send data to file : a\nb");
  // regex_match has to consume the whole file, so a refused record that got through would fail
  // here too. The newline inside the last message comes out followed by four spaces.
  EXPECT_TRUE(std::regex_match(
      file.contents(), std::regex(kStamp + R"(DEBUG ostrel_resampler_native_velisto::helpers\] )"
                                            R"(i16_buffer_to_vecs conversion of 2 channels\n)" +
                                  kStamp + R"(ERROR ostrel_resampler_native_velisto::helpers\] )"
                                           R"(Cannot send data to file : a\n    b\n)")))
      << file.contents();
}

TEST(Logger, LinesOfConcurrentThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 400;
  TempFile file;
  Logger logger(make_log_filter("debug").filter, ColorChoice::Never, file.fd());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run. The logger is shared by reference and outlives the join below.
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        logger.log(LogLevel::Debug, kTargetLib, text::str_cat("thread ", t, " line ", i, " ", std::string(300, 'x')));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::regex shape(kStamp + R"(DEBUG ostrel_resampler_native_velisto\] thread (\d) line (\d+) x{300})");
  std::map<int, int> next_line;
  auto lines = split_lines(file.contents());
  // 8 threads of 400 lines make 3200; a lost or split line changes this count or fails the pattern
  // below.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  for (const auto& text : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, shape)) << text;
    int t = std::stoi(match[1]);
    // A thread's entry in the map starts at 0 and goes up by one per line, so the numbers found
    // for each thread must run 0, 1, 2 and so on without a gap, however the threads interleave.
    EXPECT_EQ(std::stoi(match[2]), next_line[t]++) << "lines of one thread keep their order";
  }
}

// Standard error as Node leaves it when piped: non-blocking. A full pipe must hold the writer
// until the reader makes room, not cost the line or its tail.
TEST(Logger, FullNonBlockingPipeIsWaitedOn) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  const char filler[4096] = {};
  std::size_t queued = 0;
  // Counts the bytes the pipe accepted until a write fails, so the test needs no assumption about
  // the pipe's capacity.
  for (ssize_t n; (n = write(ends[1], filler, sizeof filler)) > 0;) queued += static_cast<std::size_t>(n);
  ASSERT_EQ(errno, EAGAIN);

  std::string received;
  std::thread reader([&] {
    // Starts draining only once the line below has met the full pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pollfd readable{ends[0], POLLIN, 0};
    char chunk[4096];
    // Both ends are non-blocking, so poll does the waiting. Once the write end is closed and the
    // pipe drained, poll still reports the descriptor and read returns 0, which ends the loop.
    while (poll(&readable, 1, -1) > 0) {
      ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  Logger logger(make_log_filter("debug").filter, ColorChoice::Never, ends[1]);
  logger.log(LogLevel::Debug, kTargetLib, std::string(6000, 'y'));
  // This must come after the log call and before the join: the reader sees the end of the data
  // only when the write end is closed, and would otherwise wait forever.
  close(ends[1]);
  reader.join();
  close(ends[0]);

  ASSERT_GE(received.size(), queued);
  EXPECT_TRUE(std::regex_match(received.substr(queued),
                               std::regex(kStamp + R"(DEBUG ostrel_resampler_native_velisto\] y{6000}\n)")));
}

TEST(Logger, ConditionalColourIsSettledAtEachThreadsFirstLine) {
  ScopedVariable term("TERM", "xterm");
  std::optional<ScopedVariable> no_color(std::in_place, "NO_COLOR", std::nullopt);
  TempFile file;
  Logger logger(make_log_filter("debug").filter, ColorChoice::Conditional, file.fd());

  // The two promises fix the order: the early thread writes, the environment changes, the early
  // thread writes again. They also keep that thread parked while setenv runs, which must not race
  // with a getenv.
  std::promise<void> first_written;
  std::promise<void> environment_changed;
  std::thread early([&] {
    logger.log(LogLevel::Debug, "t", "early first");
    first_written.set_value();
    environment_changed.get_future().wait();
    logger.log(LogLevel::Debug, "t", "early second");
  });
  first_written.get_future().wait();
  // Destroyed before no_color, so NO_COLOR first goes back to unset and then to the value it had
  // before the test.
  ScopedVariable empty_no_color("NO_COLOR", "");
  environment_changed.set_value();
  early.join();
  // A new thread has settled nothing yet, so its first line sees NO_COLOR present, though empty,
  // and comes out plain.
  std::thread late([&] { logger.log(LogLevel::Debug, "t", "late"); });
  late.join();

  auto lines = split_lines(file.contents());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("\x1b[0m\x1b[38;5;8m[")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("\x1b[0m\x1b[38;5;8m[")) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(kStamp + R"(DEBUG t\] late)"))) << lines[2];
}

TEST(Logger, FailedWriteIsSilentAndKeepsErrno) {
  Logger logger(make_log_filter("debug").filter, ColorChoice::Never, -1);
  // Writing to descriptor -1 fails with EBADF, so a different value is planted here to show up any
  // overwriting.
  errno = ENOSPC;
  logger.log(LogLevel::Debug, kTargetLib, "lost");
  EXPECT_EQ(errno, ENOSPC);

  TempFile file;
  Logger working(make_log_filter("debug").filter, ColorChoice::Never, file.fd());
  errno = EACCES;
  working.log(LogLevel::Debug, kTargetLib, "written");
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(file.contents().empty());
}

TEST(MakeLoggerSetup, CombinesFilterAndColourChoice) {
  LoggerSetup debug_always = make_logger_setup("debug", "always", false);
  EXPECT_EQ(debug_always.filter.max_level(), LogLevel::Debug);
  EXPECT_EQ(debug_always.color, ColorChoice::Always);
  EXPECT_TRUE(debug_always.warnings.empty());

  LoggerSetup unset_on_terminal = make_logger_setup(std::nullopt, std::nullopt, true);
  EXPECT_EQ(unset_on_terminal.filter.directives, (std::vector<FilterDirective>{{std::nullopt, LogLevel::Error}}));
  EXPECT_EQ(unset_on_terminal.color, ColorChoice::Conditional);

  // The rejected directive leaves the same error level as an unset variable, and the warning
  // quotes only the part after the equals sign.
  LoggerSetup invalid_never = make_logger_setup("x=verbose", "never", true);
  EXPECT_EQ(invalid_never.filter.max_level(), LogLevel::Error);
  EXPECT_EQ(invalid_never.color, ColorChoice::Never);
  EXPECT_EQ(invalid_never.warnings, std::vector<std::string>{"warning: invalid logging spec 'verbose', ignoring it\n"});
}

TEST(ReadUtf8Variable, InvalidUtf8CountsAsUnset) {
  constexpr const char* kName = "OSTREL_LOGGING_TEST_VARIABLE";
  {
    ScopedVariable unset(kName, std::nullopt);
    EXPECT_EQ(read_utf8_variable(kName), std::nullopt);
  }
  {
    ScopedVariable valid(kName, "debug,caf\xC3\xA9");
    EXPECT_EQ(read_utf8_variable(kName), "debug,caf\xC3\xA9");
  }
  {
    ScopedVariable empty(kName, "");
    EXPECT_EQ(read_utf8_variable(kName), "");
  }
  {
    // The byte 0xFF cannot occur in UTF-8, so the whole value is refused, including its valid
    // beginning.
    ScopedVariable invalid(kName, "debug\xFF");
    EXPECT_EQ(read_utf8_variable(kName), std::nullopt);
  }
}

TEST(CallSite, BuildsTheMessageOnlyWhenTheLevelIsAdmitted) {
  // The level is shared by the whole process. Left changed, it would make the SetupLogging test
  // skip itself, since that one runs only while the level is Off.
  auto saved = max_log_level.load();
  int built = 0;
  auto message = [&] {
    ++built;
    return std::string("m");
  };
  max_log_level.store(static_cast<std::uint8_t>(LogLevel::Off));
  log_error("call-site-test", message);
  log_debug("call-site-test", message);
  EXPECT_EQ(built, 0);

  max_log_level.store(static_cast<std::uint8_t>(LogLevel::Error));
  log_debug("call-site-test", message);
  EXPECT_EQ(built, 0);
  log_error("call-site-test", message);
  EXPECT_EQ(built, 1);
  max_log_level.store(saved);
}

// setup_logging runs once per process, so all its checks live in this one test.
TEST(SetupLogging, ReadsTheVariablesOnceAndWritesToStandardError) {
  if (max_log_level.load() != static_cast<std::uint8_t>(LogLevel::Off)) {
    GTEST_SKIP() << "the logger was already set up in this process";
  }
  TempFile file;
  std::string written;
  {
    ScopedVariable filter(kFilterVariable, "ostrel_resampler_native_velisto::helpers=debug,x=verbose");
    ScopedVariable style(kStyleVariable, "always");
    // Keeps the real standard error open under another number, so that it can be put back after
    // descriptor 2 is pointed at the file.
    int saved_stderr = dup(STDERR_FILENO);
    ASSERT_GE(saved_stderr, 0);
    ASSERT_EQ(dup2(file.fd(), STDERR_FILENO), STDERR_FILENO);

    setup_logging();
    EXPECT_EQ(max_log_level.load(), static_cast<std::uint8_t>(LogLevel::Debug));
    log_debug(kTargetHelpers, [] { return std::string("kept"); });
    // Error is within the overall maximum of Debug, so this record passes the call site's check;
    // it is the filter that drops it, having no directive for this target.
    log_error(kTargetLib, [] { return std::string("not covered"); });

    // A second reading would find a different filter here; the level staying at Debug shows that
    // the first setup stands.
    ScopedVariable changed(kFilterVariable, "trace/(");
    setup_logging();
    EXPECT_EQ(max_log_level.load(), static_cast<std::uint8_t>(LogLevel::Debug));

    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
  }
  // The whole file must be one warning and one coloured line, so output from the uncovered record
  // or the second setup would fail the match.
  EXPECT_TRUE(std::regex_match(
      file.contents(),
      std::regex(R"(warning: invalid logging spec 'verbose', ignoring it\n)"
                 R"(\x1b\[0m\x1b\[38;5;8m\[\x1b\[0m\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )"
                 R"(\x1b\[0m\x1b\[34mDEBUG\x1b\[0m ostrel_resampler_native_velisto::helpers)"
                 R"(\x1b\[0m\x1b\[38;5;8m\]\x1b\[0m kept\n)")))
      << ::testing::PrintToString(file.contents());
}

}  // namespace
}  // namespace ostrel::logging
