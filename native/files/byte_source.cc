#include "files/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/os_error.h"

namespace ostrel::helpers {

std::optional<std::size_t> FileByteSource::regular_length() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return std::nullopt;
  return static_cast<std::size_t>(status.st_size);
}

FileByteSource::Status FileByteSource::read_direct(std::span<std::uint8_t> out, std::size_t& filled) {
  filled = 0;
  while (filled < out.size()) {
    ssize_t count;
    do {
      count = ::read(fd_, out.data() + filled, out.size() - filled);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      error_number_ = errno;
      return Status::Failed;
    }
    if (count == 0) return Status::Ended;
    filled += static_cast<std::size_t>(count);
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
    if (status == FileByteSource::Status::Complete) continue;
    if (status == FileByteSource::Status::Failed) whole.error = describe_os_error(source.error_number());
    break;
  }
  whole.bytes.resize(size);
  return whole;
}

}  // namespace ostrel::helpers
