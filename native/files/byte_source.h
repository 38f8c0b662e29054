// Reading an open file front to back: through an 8192-byte buffer, in large direct reads, or
// whole. Reads interrupted by a signal are repeated; other failures are told by the system's
// error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/system_file.h"

namespace ostrel::helpers {

// An open file read front to back, straight into the caller's room. Does not own the descriptor.
class FileByteSource {
 public:
  // The least room read_to_end gives one read.
  static constexpr std::size_t kBufferSize = 8192;
  enum class Status { Complete, Ended, Failed };

  explicit FileByteSource(NativeFile fd) : fd_(fd) {}

  // Fills `out` completely, in reads as large as what is left of it. Ended: the file ended
  // first. Failed: a read failed, with error_number() holding the system's number. `filled` tells how much of
  // `out` was filled, also on Ended and Failed.
  Status read_direct(std::span<std::uint8_t> out, std::size_t& filled);

  int error_number() const { return error_number_; }
  // The file's length for a regular file, else nullopt (a pipe, a device, a directory): a
  // length known before reading, which the file may still contradict.
  std::optional<std::size_t> regular_length() const;

 private:
  NativeFile fd_;
  int error_number_ = 0;
};

struct WholeFile {
  std::vector<std::uint8_t> bytes;   // on failure, what was read before it
  std::optional<std::string> error;  // describe_os_error of the failed read
};

// Everything the source still gives, to its end.
WholeFile read_to_end(FileByteSource& source);

}  // namespace ostrel::helpers
