// Opening files by path, with the path checked for NUL bytes first.
#include "src/helpers/file_io.h"

#include <fcntl.h>

#include <cerrno>

#include "src/helpers/os_error.h"

namespace ostrel::helpers {
namespace {

OpenedFile open_path(std::string_view path, int flags, mode_t mode) {
  if (path.find('\0') != std::string_view::npos) return {UniqueFd(), "path contains a NUL character"};
  // A string_view need not end in a NUL, which open(2) relies on to find the end of the path.
  const std::string terminated(path);
  int fd;
  // A signal can interrupt open before it finishes; EINTR is therefore retried and not reported.
  do {
    fd = ::open(terminated.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {UniqueFd(), describe_os_error(errno)};
  return {UniqueFd(fd), std::string()};
}

}  // namespace

// The mode counts only when a file is created, so 0 has no effect here.
OpenedFile open_for_reading(std::string_view path) { return open_path(path, O_RDONLY | O_CLOEXEC, 0); }

OpenedFile open_for_writing(std::string_view path) {
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace ostrel::helpers
