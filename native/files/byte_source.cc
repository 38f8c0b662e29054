// Reading an open file front to back through the system's reads.
#include "files/byte_source.h"

#include <algorithm>

#include "files/os_error.h"

namespace ostrel::helpers {

// Fills the caller's memory from an open descriptor, repeating system reads until the room is
// full, the file ends or a read fails. read_to_end calls read_direct on a growing vector until the
// status is no longer Complete, then turns a failure's number into text.
std::optional<std::size_t> FileByteSource::regular_length() const {
  const std::optional<std::uint64_t> length = regular_file_length(fd_);
  if (!length) return std::nullopt;
  return static_cast<std::size_t>(*length);
}

FileByteSource::Status FileByteSource::read_direct(std::span<std::uint8_t> out, std::size_t& filled) {
  filled = 0;
  while (filled < out.size()) {
    const Transfer read = read_some(fd_, out.data() + filled, out.size() - filled);
    if (read.error_number != 0) {
      error_number_ = read.error_number;
      return Status::Failed;
    }
    if (read.count == 0) return Status::Ended;
    filled += read.count;
  }
  return Status::Complete;
}

WholeFile read_to_end(FileByteSource& source) {
  WholeFile whole;
  std::size_t size = 0;
  for (;;) {
    // Room doubling from 64 KiB: a few reads and moves for any length.
    if (whole.bytes.size() - size < FileByteSource::kBufferSize) {
      whole.bytes.resize(std::max<std::size_t>(whole.bytes.size() * 2, std::size_t{1} << 16));
    }
    std::size_t filled = 0;
    const auto status = source.read_direct({whole.bytes.data() + size, whole.bytes.size() - size}, filled);
    size += filled;
    // Complete says only that the room was filled; a file ending exactly there is noticed by the
    // next read, which returns no bytes.
    if (status == FileByteSource::Status::Complete) continue;
    if (status == FileByteSource::Status::Failed) whole.error = describe_os_error(source.error_number());
    break;
  }
  // Drops the unused room, keeping what was read before a failure.
  whole.bytes.resize(size);
  return whole;
}

}  // namespace ostrel::helpers
