// Opening files by path, with the path checked for NUL bytes first.
#include "files/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/os_error.h"

namespace ostrel::helpers {
namespace {

OpenedFile open_path(std::string_view path, int flags, mode_t mode) {
  if (path.find('\0') != std::string_view::npos) return {UniqueFd(), "path contains a NUL character", false, 0};
  const std::string terminated(path);
  int fd;
  do {
    fd = ::open(terminated.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error_number = errno;
    return {UniqueFd(), describe_os_error(error_number), false, error_number};
  }
  return {UniqueFd(fd), std::string(), false, 0};
}

}  // namespace

OpenedFile open_for_reading(std::string_view path, Waiting waiting) {
  return open_path(path, O_RDONLY | O_CLOEXEC | (waiting == Waiting::DoNotWait ? O_NONBLOCK : 0), 0);
}

OpenedFile open_for_writing(std::string_view path, Waiting waiting) {
  if (waiting == Waiting::Wait) return open_path(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  OpenedFile opened = open_path(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (!opened.fd.valid()) {
    // A fifo that nobody reads yet.
    if (opened.error_number == ENXIO) return {UniqueFd(), std::string(), true, ENXIO};
    return opened;
  }
  const int flags = ::fcntl(opened.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(opened.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return opened;
}

bool is_regular_file(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

ReadProgress read_available(int fd, std::vector<std::uint8_t>& bytes, int& error_number) {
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
    ssize_t count;
    do {
      count = ::read(fd, bytes.data() + size, kPiece);
    } while (count < 0 && errno == EINTR);
    bytes.resize(size + (count > 0 ? static_cast<std::size_t>(count) : 0));
    if (count == 0) return ReadProgress::Ended;
    if (count < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadProgress::WouldBlock;
      error_number = errno;
      return ReadProgress::Failed;
    }
  }
}

}  // namespace ostrel::helpers
