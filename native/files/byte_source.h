// Reading an open file front to back: through an 8192-byte buffer, in large direct reads, or
// whole. Reads interrupted by a signal are repeated; other failures are told by errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel::helpers {

// An open file read front to back through an 8192-byte buffer. Does not own the descriptor.
class FileByteSource {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  enum class Status { Complete, Ended, Failed };

  explicit FileByteSource(int fd);

  // Bytes read from the file and not consumed yet.
  std::span<const std::uint8_t> buffered() const { return {buffer_.get() + begin_, end_ - begin_}; }
  void consume(std::size_t count) { begin_ += count; }

  // Fills `out` completely, refilling the buffer with one read of up to kBufferSize bytes
  // whenever it runs empty. Ended: the file ended first. Failed: a read failed, with
  // error_number() holding errno. What was taken before either is consumed.
  Status read_exact(std::span<std::uint8_t> out);
  // As read_exact, but what the buffer does not hold is read straight into `out`, in reads as
  // large as what is left of it; `filled` tells how much of `out` was filled, also on Ended
  // and Failed. For large reads: fewer system calls and no copy through the buffer.
  Status read_direct(std::span<std::uint8_t> out, std::size_t& filled);

  int error_number() const { return error_number_; }
  // The file's length for a regular file, else nullopt (a pipe, a device, a directory): a
  // length known before reading, which the file may still contradict.
  std::optional<std::size_t> regular_length() const;

 private:
  int fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  int error_number_ = 0;
};

struct WholeFile {
  std::vector<std::uint8_t> bytes;   // on failure, what was read before it
  std::optional<std::string> error;  // describe_os_error of the failed read
};

// Everything the source still gives, to its end.
WholeFile read_to_end(FileByteSource& source);

}  // namespace ostrel::helpers
