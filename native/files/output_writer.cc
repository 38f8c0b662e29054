// The raw output file writer: an open file behind an 8192-byte write buffer.
#include "files/output_writer.h"

#include <cstring>
#include <memory>
#include <span>

#include "text/format.h"
#include "logging/log.h"
#include "files/file_io.h"
#include "files/os_error.h"

namespace ostrel::helpers {
namespace {

constexpr std::size_t kWriteBufferSize = 8192;

// Writes until every byte is taken: short writes are continued (interrupted ones are repeated
// by write_some). `written` counts what reached the file, also when it stops on an error.
std::optional<std::string> write_fully(NativeFile fd, std::span<const std::uint8_t> bytes, const char* zero_write_error,
                                       std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const Transfer write = write_some(fd, bytes.data() + written, bytes.size() - written);
    if (write.error_number != 0) return describe_os_error(write.error_number);
    if (write.count == 0) return std::string(zero_write_error);
    written += write.count;
  }
  return std::nullopt;
}

class BufferedFile {
 public:
  explicit BufferedFile(UniqueFd fd)
      : fd_(std::move(fd)), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBufferSize)) {}
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() { release(); }

  // Large hand-overs skip the buffer, saving a copy and splitting no write.
  std::optional<std::string> write_all(std::span<const std::uint8_t> bytes) {
    if (buffered_ + bytes.size() > kWriteBufferSize) {
      if (auto error = flush()) return error;
    }
    if (bytes.size() >= kWriteBufferSize) {
      std::size_t written = 0;
      return write_fully(fd_.get(), bytes, "failed to write whole buffer", written);
    }
    if (bytes.empty()) return std::nullopt;  // an empty vector's data() may be null
    std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return std::nullopt;
  }

  // Bytes that reached the file leave the buffer even when the flush fails part-way.
  std::optional<std::string> flush() {
    std::size_t written = 0;
    std::optional<std::string> error =
        write_fully(fd_.get(), {buffer_.get(), buffered_}, "failed to write the buffered data", written);
    if (written > 0) std::memmove(buffer_.get(), buffer_.get() + written, buffered_ - written);
    buffered_ -= written;
    return error;
  }

  // A last flush attempt for whatever a failed flush left behind (its outcome has nowhere to
  // go: the failure was reported already), then the close, whose error is given.
  std::optional<std::string> release() {
    if (!fd_.valid()) return std::nullopt;
    if (buffered_ > 0) flush();
    if (const int error = fd_.close()) return describe_os_error(error);
    return std::nullopt;
  }

 private:
  UniqueFd fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
};

// Logs the failure at error level and gives the same text as the call's failure.
std::string logged_failure(const char* what, const std::string& description) {
  std::string message = text::str_cat(what, description);
  logging::log_error(logging::kTargetHelpers, [&] { return message; });
  return message;
}

}  // namespace

std::optional<std::string> write_output(UniqueFd fd, std::span<const std::uint8_t> bytes) {
  BufferedFile file(std::move(fd));
  std::optional<std::string> failure;
  if (std::optional<std::string> error = file.write_all(bytes)) {
    failure = logged_failure("Cannot send data to file : ", *error);
  }
  if (std::optional<std::string> error = file.flush()) {
    std::string message = logged_failure("Cannot clear tmp : ", *error);
    if (!failure) failure = std::move(message);
  }
  if (std::optional<std::string> error = file.release()) {
    std::string message = logged_failure("Cannot close output file : ", *error);
    if (!failure) failure = std::move(message);
  }
  return failure;
}

}  // namespace ostrel::helpers
