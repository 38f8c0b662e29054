// The POSIX side of files: open(2), read(2), write(2), close(2) and fstat(2) on descriptors,
// poll(2) for a fifo that must not be waited for, and strerror_r's texts.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_io.h"
#include "files/os_error.h"
#include "files/system_file.h"
#include "text/format.h"

namespace ostrel::helpers {
namespace {

// glibc (with _GNU_SOURCE, as g++ sets it) returns the text, possibly not in the buffer; the
// XSI form, as in musl, fills the buffer and returns 0 on success. Overloading on the return
// type picks the right reading without a configure check.
[[maybe_unused]] std::string text_from(const char* text, const char*, int error_number) {
  if (text == nullptr) return text::str_cat("Unknown error ", error_number);
  return text;
}

[[maybe_unused]] std::string text_from(int result, const char* buffer, int error_number) {
  if (result != 0 || buffer[0] == '\0') return text::str_cat("Unknown error ", error_number);
  return buffer;
}

OpenedFile open_descriptor(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error_number = errno;
    return {UniqueFd(), describe_os_error(error_number), false, error_number};
  }
  return {UniqueFd(fd), std::string(), false, 0};
}

}  // namespace

std::string describe_os_error(int error_number) {
  char buffer[256] = {};
  std::string text = text_from(strerror_r(error_number, buffer, sizeof buffer), buffer, error_number);
  return text::str_cat(text, " (os error ", error_number, ")");
}

Transfer read_some(NativeFile file, std::uint8_t* into, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(file, into, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return {0, errno};
  return {static_cast<std::size_t>(count), 0};
}

Transfer write_some(NativeFile file, const std::uint8_t* from, std::size_t size) {
  ssize_t count;
  do {
    count = ::write(file, from, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return {0, errno};
  return {static_cast<std::size_t>(count), 0};
}

int close_file(NativeFile file) { return ::close(file) == 0 ? 0 : errno; }

std::optional<std::uint64_t> regular_file_length(NativeFile file) {
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

OpenedFile open_checked_path(const std::string& path, bool for_writing, Waiting waiting) {
  if (!for_writing) return open_descriptor(path, O_RDONLY | O_CLOEXEC | (waiting == Waiting::DoNotWait ? O_NONBLOCK : 0), 0);
  if (waiting == Waiting::Wait) return open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  OpenedFile opened = open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (!opened.fd.valid()) {
    // A fifo that nobody reads yet.
    if (opened.error_number == ENXIO) return {UniqueFd(), std::string(), true, ENXIO};
    return opened;
  }
  const int flags = ::fcntl(opened.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(opened.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return opened;
}

ReadProgress read_available(NativeFile fd, std::vector<std::uint8_t>& bytes, int& error_number) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  for (;;) {
    // A fifo read before any writer came reads as its end; poll tells "nothing yet" apart.
    pollfd ready{fd, POLLIN, 0};
    int polled;
    do {
      polled = ::poll(&ready, 1, 0);
    } while (polled < 0 && errno == EINTR);
    if (polled < 0) {
      error_number = errno;
      return ReadProgress::Failed;
    }
    if (polled == 0) return ReadProgress::WouldBlock;
    const std::size_t size = bytes.size();
    bytes.resize(size + kPiece);
    const Transfer read = read_some(fd, bytes.data() + size, kPiece);
    bytes.resize(size + read.count);
    if (read.error_number == EAGAIN || read.error_number == EWOULDBLOCK) return ReadProgress::WouldBlock;
    if (read.error_number != 0) {
      error_number = read.error_number;
      return ReadProgress::Failed;
    }
    if (read.count == 0) return ReadProgress::Ended;
  }
}

}  // namespace ostrel::helpers
