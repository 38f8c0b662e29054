// The system's side of an open file, one definition per system (files/posix/, files/windows/):
// its handle type, and reading, writing, closing and asking its length. Everything above these
// calls is the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::helpers {

#if defined(_WIN32)
using NativeFile = void*;  // a HANDLE; INVALID_HANDLE_VALUE never gets this far
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;  // a file descriptor
inline constexpr NativeFile kNoFile = -1;
#endif

// What one read or write moved; error_number is the system's number of its failure (errno,
// GetLastError), 0 when it succeeded. A read that moves nothing without error is the end.
struct Transfer {
  std::size_t count = 0;
  int error_number = 0;
};

// One read of at most `size` bytes; repeated when a signal interrupts it.
Transfer read_some(NativeFile file, std::uint8_t* into, std::size_t size);
// One write of at most `size` bytes; repeated when a signal interrupts it.
Transfer write_some(NativeFile file, const std::uint8_t* from, std::size_t size);
// Closes the file once, never retried; the system's error number, or 0.
int close_file(NativeFile file);
// The length of a regular file; nullopt for anything else (a pipe, a device, a directory).
std::optional<std::uint64_t> regular_file_length(NativeFile file);

}  // namespace ostrel::helpers
