// Opening files by path for the file operation: the input read-only, the output created or
// truncated; and reading a pipe or device without waiting. Failures come back as a
// description, never as an exception. Each system opens and reads in its own file
// (files/posix/, files/windows/); the path's check is shared.
//
// The calls that do not wait exist for the promises API, whose calls run on the host's small
// thread pool: a call that waits there for a fifo's writer would hold one of its few threads,
// and the host's exit, which waits for them, indefinitely. On POSIX they are the one place that
// relies on Linux's reading of poll() for a fifo that has not had a writer yet (neither
// readable nor hung up); Windows has no fifos, and opening never waits there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "files/unique_fd.h"

namespace ostrel::helpers {

struct OpenedFile {
  UniqueFd fd;
  std::string error;         // the failure's description when !fd.valid()
  bool would_block = false;  // when !fd.valid(): it would have had to wait; try again later
  int error_number = 0;      // the system's number of the failed open (errno, GetLastError)
};

// On POSIX the path's bytes go to the system unchanged; on Windows the UTF-8 path becomes the
// wide path CreateFileW takes, with the \\?\ prefix when it is too long for the system's
// 260-character limit. A path holding a NUL byte is refused with "path contains a NUL
// character" instead of being cut short at the NUL, which would open a different file than
// the one named.

// Whether an open must not wait: for a fifo, the input opens at once whatever writers it has,
// and the output fails with would_block() instead of waiting for a reader.
enum class Waiting { Wait, DoNotWait };

// POSIX: open(2) with O_RDONLY | O_CLOEXEC (and O_NONBLOCK when it must not wait).
// Windows: CreateFileW for reading, sharing the file with other readers and writers.
OpenedFile open_for_reading(std::string_view path, Waiting waiting = Waiting::Wait);

// POSIX: open(2) with O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC and mode 0666 before the umask.
// When it must not wait, a fifo without a reader is `would_block` (no descriptor, no error
// text), and an opened descriptor is made blocking again: writing to it may wait for its reader.
// Windows: CreateFileW with CREATE_ALWAYS (created or truncated).
OpenedFile open_for_writing(std::string_view path, Waiting waiting = Waiting::Wait);

// The system's open after the path's check; one definition per system.
OpenedFile open_checked_path(const std::string& path, bool for_writing, Waiting waiting);

// Whether the file is a regular file (anything else: a fifo, a pipe, a device, a directory).
bool is_regular_file(NativeFile fd);

enum class ReadProgress { Ended, WouldBlock, Failed };

// Appends what a pipe or device opened without waiting holds now to `bytes`, without waiting:
// Ended at its end (a fifo whose writers have come and gone), WouldBlock when it has nothing
// yet (no writer so far, or no data), Failed with the system's number in `error_number`. On
// Windows a pipe is asked how much it holds (PeekNamedPipe); anything else is read to its end.
ReadProgress read_available(NativeFile fd, std::vector<std::uint8_t>& bytes, int& error_number);

}  // namespace ostrel::helpers
