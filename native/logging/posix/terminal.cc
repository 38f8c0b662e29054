// The logger's output on POSIX: isatty, and write(2) with poll(2) for a full descriptor.
#include "logging/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::logging {

bool is_terminal(int fd) noexcept { return ::isatty(fd) == 1; }

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Node leaves a piped standard error non-blocking: wait for the reader to make room, as
      // a blocking descriptor would, instead of losing the line or the rest of it.
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, -1) < 0 && errno != EINTR) return;
      continue;
    }
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace ostrel::logging
