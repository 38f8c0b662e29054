// UniqueFd: move-only owner of an open file's system handle (a POSIX file descriptor, a Win32
// HANDLE), closed exactly once.
#pragma once

#include <utility>

#include "files/system_file.h"

namespace ostrel::helpers {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(NativeFile fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  NativeFile get() const { return fd_; }
  bool valid() const { return fd_ != kNoFile; }

  // Gives up ownership without closing.
  NativeFile release() { return std::exchange(fd_, kNoFile); }

  // Closes the owned file, if any, and takes fd. The close is never retried: on Linux the
  // descriptor is gone even when close reports EINTR, and a retry could close a descriptor
  // another thread has just been given. Its error is ignored; nothing is left to undo.
  void reset(NativeFile fd = kNoFile) {
    const NativeFile old = std::exchange(fd_, fd);
    if (old != kNoFile) close_file(old);
  }

  // Closes the owned file and gives the close's error number, or 0 (also when none was owned).
  // For an output file this is where some file systems report a write that failed; the file
  // is gone either way.
  int close() {
    const NativeFile old = std::exchange(fd_, kNoFile);
    return old == kNoFile ? 0 : close_file(old);
  }

 private:
  NativeFile fd_ = kNoFile;
};

}  // namespace ostrel::helpers
