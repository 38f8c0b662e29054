// The debug lines of resample_planes, read back from standard error with the logger set to
// admit debug records.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/log.h"
#include "pipeline/resample_planes.h"
#include "testing/whole_signal.h"

namespace ostrel {
namespace {

using testing::resample_planes;
using testing::ResampleOutput;

struct Line {
  std::string target;
  std::string message;
};

// Everything written to standard error while body runs.
template <class Body>
std::string capture_stderr(Body&& body) {
  // mkstemp replaces the X's in place with the name it chose, so this must be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/ostrel_lib_log_test_XXXXXX";
  const int file = mkstemp(path);
  EXPECT_GE(file, 0);
  // The name goes at once while the open descriptor keeps the file alive, so nothing stays in /tmp
  // even if body ends the process.
  unlink(path);
  // Keeps the real standard error open under a second descriptor, since the dup2 below closes what
  // STDERR_FILENO referred to.
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  body();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  // file and the redirected STDERR_FILENO share one file offset, which body's writes left at the
  // end. Without this rewind the first read would return 0 and the text would be empty.
  lseek(file, 0, SEEK_SET);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(file);
  return text;
}

// "[timestamp DEBUG target] message" lines, as target and message.
std::vector<Line> debug_lines(const std::string& text) {
  // Group 1 is the target, group 2 the message. regex_match needs the whole line to fit, so
  // records of another level and stray text are dropped, not reported.
  static const std::regex line(R"(\[\S+ DEBUG (\S+)\] (.*))");
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    // A last line without a newline still counts; begin then passes text.size() and the loop ends.
    if (end == std::string::npos) end = text.size();
    std::smatch match;
    // A named string, because match holds iterators into it that must stay valid until both groups
    // are copied out.
    const std::string one = text.substr(begin, end - begin);
    if (std::regex_match(one, match, line)) lines.push_back({match[1], match[2]});
    begin = end + 1;
  }
  return lines;
}

class DebugLinesTest : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. The variables are set before setup_logging() is
  // called, and the output must be plain text: debug_lines would drop a line with colour codes
  // around it.
  static void SetUpTestSuite() {
    setenv(logging::kFilterVariable, "debug", 1);
    setenv(logging::kStyleVariable, "never", 1);
    logging::setup_logging();
  }
};

constexpr const char* kLib = "ostrel_resampler_native_velisto";
constexpr const char* kHelpers = "ostrel_resampler_native_velisto::helpers";

TEST_F(DebugLinesTest, ACallLogsEveryStep) {
  std::vector<Line> lines = debug_lines(capture_stderr([] {
    ResampleOutput output = resample_planes(ChannelPlanes(2, std::vector<float>(10, 0.5f)), 44100, 48000, 2);
    EXPECT_FALSE(output.error.has_value());
  }));
  ASSERT_EQ(lines.size(), 6u);
  // Just the first four lines, which are fixed text; the fifth holds a measured time and the sixth
  // has another target. The ratio is 48000 / 44100, and 10 frames times it is 10.88, cut to 10.
  const std::vector<std::pair<std::string, std::string>> expected{
      {kLib, "Sample 44100 for output 48000 and nbr_input_frames 10"},
      {kLib,
       "Ratio to apply is 1.08843537414966 outdata is a vec of 2 vec(s) and each sub-vec sould has a capacity of "
       "20, real capacity is about 20 "},
      {kLib, "Resampler_delay is 4 outbuffer is a vec of 2 vec(s) and each sub-vec has a capacity of 1024 "},
      {kLib, "nbr_output_frames is equal to 10 "},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].target, expected[i].first) << "line " << i;
    EXPECT_EQ(lines[i].message, expected[i].second) << "line " << i;
  }
  EXPECT_EQ(lines[4].target, kLib);
  // The time differs from run to run, so only its form is checked: a number and one of four units.
  EXPECT_TRUE(std::regex_match(lines[4].message, std::regex("Resampling buffer took: [0-9.]+(s|ms|\u00b5s|ns)")))
      << lines[4].message;
  EXPECT_EQ(lines[5].target, kHelpers);
  EXPECT_EQ(lines[5].message, "frames_to_skip 4 frames_to_write 10 end is 14 frames[0] has 1024 elements");
}

// The interleaving step's line shows how many runs there were: 1024 frames each.
TEST_F(DebugLinesTest, RunCountsOfLongerInputs) {
  struct Case {
    std::uint16_t rate_in, rate_out;
    std::size_t frames;
    const char* line;
  };
  // The end is frames_to_skip + frames_to_write, capped at the elements there are. The first case
  // needs 48004 and has 47 runs, 48128; the third would need 4 + 2054 = 2058 but has two runs, so
  // it ends at 2048; with no input it is 0.
  for (const Case& c : {
           Case{44100, 48000, 44100,
                "frames_to_skip 4 frames_to_write 48000 end is 48004 frames[0] has 48128 elements"},
           Case{48000, 16000, 48000,
                "frames_to_skip 1 frames_to_write 16000 end is 16001 frames[0] has 16384 elements"},
           Case{44100, 44100, 2054, "frames_to_skip 4 frames_to_write 2054 end is 2048 frames[0] has 2048 elements"},
           Case{44100, 48000, 0, "frames_to_skip 4 frames_to_write 0 end is 0 frames[0] has 0 elements"},
       }) {
    std::vector<Line> lines = debug_lines(capture_stderr(
        [&] { resample_planes(ChannelPlanes(1, std::vector<float>(c.frames, 0.25f)), c.rate_in, c.rate_out, 1); }));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().target, kHelpers);
    EXPECT_EQ(lines.back().message, c.line);
  }
}

TEST_F(DebugLinesTest, AFailedCallStopsLogging) {
  // The number of lines shows where the call stopped: a full one gives six, an output rate of 0
  // ends after the ratio line, and an input rate of 0, below, before it.
  std::vector<Line> output_zero = debug_lines(capture_stderr([] { resample_planes({{0.5f}}, 44100, 0, 1); }));
  ASSERT_EQ(output_zero.size(), 2u);
  EXPECT_EQ(output_zero[1].message,
            "Ratio to apply is 0.0 outdata is a vec of 1 vec(s) and each sub-vec sould has a capacity of 0, real "
            "capacity is about 0 ");

  std::vector<Line> input_zero = debug_lines(capture_stderr([] { resample_planes({{0.5f}}, 0, 44100, 1); }));
  ASSERT_EQ(input_zero.size(), 1u);
  EXPECT_EQ(input_zero[0].message, "Sample 0 for output 44100 and nbr_input_frames 1");
}

}  // namespace
}  // namespace ostrel
