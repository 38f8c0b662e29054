// Opening files by path for the file operation: the input read-only, the output created or
// truncated. Failures come back as a description, never as an exception.
#pragma once

#include <string>
#include <string_view>

#include "src/helpers/unique_fd.h"

namespace ostrel::helpers {

struct OpenedFile {
  UniqueFd fd;
  std::string error;  // the failure's description when !fd.valid()
};

// The path's bytes go to the system unchanged. A path holding a NUL byte is refused with
// "path contains a NUL character" instead of being cut short at the NUL, which would open a
// different file than the one named.

// open(2) with O_RDONLY | O_CLOEXEC.
OpenedFile open_for_reading(std::string_view path);

// open(2) with O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC and mode 0666 before the umask.
OpenedFile open_for_writing(std::string_view path);

}  // namespace ostrel::helpers
