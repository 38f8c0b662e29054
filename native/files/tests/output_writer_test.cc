// The raw output file: open_for_writing (truncation, permissions, open failures) and
// write_output (contents, and write errors that are logged and then fail the call).
#include "files/output_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "files/file_io.h"
#include "testing/test_support.h"

namespace ostrel::helpers {
namespace {

using testing::patterned_bytes;
using testing::read_file;
using testing::CapturedLog;
using testing::TempDir;

// How an operation writes its result: the file opened (created or truncated), then written.
std::optional<std::string> write_to(const std::string& path, std::span<const std::uint8_t> bytes) {
  OpenedFile opened = open_for_writing(path);
  EXPECT_TRUE(opened.fd.valid()) << opened.error;
  return write_output(std::move(opened.fd), bytes);
}

mode_t permissions_of(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// Sizes around the buffer: under it the bytes reach the file only at the flush, from 8192 on
// they bypass the buffer. Each run replaces a longer file, which must shrink to the new data.
TEST(WriteOutput, FileHoldsExactlyTheBytesGiven) {
  TempDir dir;
  const std::string path = dir.file("out.raw");
  for (const std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, 100000u}) {
    testing::write_file(path, std::vector<std::uint8_t>(size + 5000, 0xAA));
    const std::vector<std::uint8_t> bytes = patterned_bytes(size);
    EXPECT_EQ(write_to(path, bytes), std::nullopt) << size;
    EXPECT_EQ(read_file(path), bytes) << size;
  }
}

TEST(OpenForWriting, NewFilesFollowTheUmaskAndExistingFilesKeepTheirMode) {
  TempDir dir;
  const ScopedUmask umask(022);
  const std::string created = dir.file("created.raw");
  ASSERT_EQ(write_to(created, {}), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(created));
  EXPECT_EQ(permissions_of(created), 0644u);

  const std::string existing = dir.file("existing.raw");
  testing::write_file(existing, {1, 2, 3});
  ASSERT_EQ(::chmod(existing.c_str(), 0600), 0);
  ASSERT_EQ(write_to(existing, std::vector<std::uint8_t>{9}), std::nullopt);
  EXPECT_EQ(permissions_of(existing), 0600u);
  EXPECT_EQ(read_file(existing), std::vector<std::uint8_t>{9});
}

TEST(OpenForWriting, FailuresAreReturnedAndCreateNothing) {
  TempDir dir;
  testing::write_file(dir.file("out"), {});
  const struct {
    const char* name;
    std::string path;
    const char* error;
  } cases[] = {
      {"missing directory", dir.file("missing/out.raw"), "No such file or directory (os error 2)"},
      {"directory", dir.path().string(), "Is a directory (os error 21)"},
      {"embedded NUL", dir.file("fresh") + std::string("\0.raw", 5), "path contains a NUL character"},
  };
  for (const auto& c : cases) {
    const OpenedFile opened = open_for_writing(c.path);
    EXPECT_FALSE(opened.fd.valid()) << c.name;
    EXPECT_EQ(opened.error, c.error) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("fresh")));
}

// A full device fails the flush of an output under 8192 bytes and the direct write of a longer
// one; either is logged once at error level and is the call's failure, with the line's text.
TEST(WriteOutput, WriteErrorsAreLoggedOnceAndFailTheCall) {
  const char* const kSendFailed = "Cannot send data to file : No space left on device (os error 28)";
  const char* const kFlushFailed = "Cannot clear tmp : No space left on device (os error 28)";
  const struct {
    std::size_t size;
    const char* message;
  } cases[] = {{1, kFlushFailed}, {8191, kFlushFailed}, {8192, kSendFailed}, {100000, kSendFailed}};
  for (const auto& c : cases) {
    CapturedLog log;
    EXPECT_EQ(write_to("/dev/full", patterned_bytes(c.size)), c.message) << c.size;
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.size;
    EXPECT_NE(lines[0].find("ERROR ostrel_resampler_native_velisto::helpers] "), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(std::string("] ") + c.message)) << c.size << ": " << lines[0];
  }
  // Nothing to write: the device is opened and closed, and nothing fails.
  CapturedLog log;
  EXPECT_EQ(write_to("/dev/full", {}), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace ostrel::helpers
