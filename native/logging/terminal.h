// The system's side of the logger's output, one definition per system (logging/posix/,
// logging/windows/): whether a descriptor is a terminal, and writing all of a line to it.
#pragma once

#include <string_view>

namespace ostrel::logging {

// The C runtime's number of standard error on every system.
inline constexpr int kStandardError = 2;

// Whether fd is a terminal (on Windows: a console).
bool is_terminal(int fd) noexcept;

// Writes all of bytes to fd: interrupted writes are repeated, short writes continued, and a full
// non-blocking descriptor waited on until it takes more; any other failure drops the rest.
void write_all(int fd, std::string_view bytes) noexcept;

}  // namespace ostrel::logging
