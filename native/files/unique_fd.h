// UniqueFd: move-only owner of a POSIX file descriptor, closed exactly once.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace ostrel::helpers {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }

  // Closes the owned descriptor, if any, and takes fd. close() is never retried: on Linux the
  // descriptor is gone even when close reports EINTR, and a retry could close a descriptor
  // another thread has just been given. Its error is ignored; nothing is left to undo.
  void reset(int fd = -1) {
    int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }

  // Closes the owned descriptor and gives close()'s errno, or 0 (also when none was owned). For
  // an output file this is where some file systems report a write that failed; the descriptor
  // is gone either way.
  int close() {
    const int old = std::exchange(fd_, -1);
    if (old < 0 || ::close(old) == 0) return 0;
    return errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace ostrel::helpers
