// OS error descriptions, opening by path, and the descriptor owner.
#include "files/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "files/os_error.h"
#include "testing/test_support.h"

namespace ostrel::helpers {
namespace {

using testing::TempDir;

TEST(OsError, DescribesTextThenNumber) {
  EXPECT_EQ(describe_os_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(describe_os_error(EISDIR), "Is a directory (os error 21)");
  EXPECT_EQ(describe_os_error(ENOSPC), "No space left on device (os error 28)");
  // An unknown number still gets a text and keeps its number.
  const std::string unknown = describe_os_error(99999);
  // describe_os_error puts " (os error N)" straight after the text, so a leading space would mean
  // the text came back empty. The wording itself differs between C libraries and is not compared.
  EXPECT_FALSE(unknown.starts_with(" "));
  EXPECT_TRUE(unknown.ends_with(" (os error 99999)")) << unknown;
}

TEST(OpenForReading, OpensAnExistingFileAndDescribesFailures) {
  TempDir dir;
  testing::write_file(dir.file("present"), {1, 2, 3});
  const OpenedFile present = open_for_reading(dir.file("present"));
  ASSERT_TRUE(present.fd.valid()) << present.error;
  EXPECT_EQ(present.error, "");
  // The flag keeps the descriptor from being inherited by a program started through exec.
  EXPECT_NE(::fcntl(present.fd.get(), F_GETFD) & FD_CLOEXEC, 0);

  const struct {
    const char* name;
    // A std::string with explicit lengths below, since a plain C string would end at the NUL:
    // "\0.raw" with length 5 is the NUL and four characters.
    std::string path;
    const char* error;
  } failures[] = {
      {"missing", dir.file("missing"), "No such file or directory (os error 2)"},
      // Cut at the NUL the path would name the existing file.
      {"embedded NUL", dir.file("present") + std::string("\0.raw", 5), "path contains a NUL character"},
      {"only NUL", std::string("\0", 1), "path contains a NUL character"},
  };
  for (const auto& f : failures) {
    const OpenedFile opened = open_for_reading(f.path);
    EXPECT_FALSE(opened.fd.valid()) << f.name;
    EXPECT_EQ(opened.error, f.error) << f.name;
  }
}

// F_GETFD fails with EBADF on a closed descriptor; errno is read only after a failure, when it is
// fresh.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(UniqueFd, ClosesOnceThroughMovesAndNotAfterRelease) {
  const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    // The source must give up the descriptor, or both destructors would close it.
    EXPECT_FALSE(first.valid());
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  // Asked before the next open, which takes the lowest free number and could make `raw` look open
  // again.
  EXPECT_FALSE(is_open(raw));

  const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  {
    UniqueFd owner(kept);
    EXPECT_EQ(owner.release(), kept);
    EXPECT_FALSE(owner.valid());
  }
  // release() hands the descriptor back, so the destructor leaves it open and the test closes it.
  EXPECT_TRUE(is_open(kept));
  ::close(kept);
}

}  // namespace
}  // namespace ostrel::helpers
