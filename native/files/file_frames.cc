#include "files/file_frames.h"

#include <algorithm>
#include <cstring>

#include "files/os_error.h"
#include "pcm/pcm_decode.h"

namespace ostrel::helpers {
namespace {

// Reads ahead this much at a time: large reads, and few of them. (A 256 KiB buffer was slower.)
constexpr std::size_t kReadAhead = std::size_t{1} << 20;

}  // namespace

FileFrames::FileFrames(SampleEncoding encoding, FileByteSource& source, std::size_t length, std::size_t channels)
    : encoding_(encoding),
      source_(source),
      channels_(channels),
      width_(sample_width(encoding)),
      samples_(length / sample_width(encoding)) {}

std::size_t FileFrames::plane_length(std::size_t plane) const {
  return helpers::plane_length(samples_, channels_, plane);
}

void FileFrames::read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) {
  if (channels_ == 0) return;
  // The samples of this range follow those already read.
  const std::size_t begin = std::min(first * channels_, samples_);
  const std::size_t end = std::min((first + count) * channels_, samples_);
  const std::size_t bytes = (end - begin) * width_;
  if (begin != next_sample_) ended_ = true;  // not the next range: nothing sensible to read
  next_sample_ = end;

  if (ahead_end_ - ahead_begin_ < bytes) {
    // Keep what is left, then fill the rest of the buffer (at least this range) from the file,
    // never past the length the planes were given.
    const std::size_t kept = ahead_end_ - ahead_begin_;
    const std::size_t capacity = std::max(kReadAhead, bytes);
    if (ahead_.size() < capacity) ahead_.resize(capacity);
    std::memmove(ahead_.data(), ahead_.data() + ahead_begin_, kept);
    ahead_begin_ = 0;
    ahead_end_ = kept;
    const std::size_t unread = (samples_ - begin) * width_ - kept;
    const std::size_t wanted = std::min(ahead_.size() - kept, unread);
    std::size_t filled = 0;
    if (!ended_ && wanted > 0) {
      const FileByteSource::Status status = source_.read_direct({ahead_.data() + kept, wanted}, filled);
      if (status != FileByteSource::Status::Complete) ended_ = true;
      if (status == FileByteSource::Status::Failed && !error_) error_ = describe_os_error(source_.error_number());
    }
    ahead_end_ = kept + filled;
    // Past the end of what the file gave, the range reads as silence.
    if (ahead_end_ < bytes) {
      std::fill(ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_end_),
                ahead_.begin() + static_cast<std::ptrdiff_t>(bytes), std::uint8_t{0});
      ahead_end_ = bytes;
    }
  }
  const std::uint8_t* range = ahead_.data() + ahead_begin_;
  ahead_begin_ += bytes;
  // The range starts on a frame, so its bytes decode as a signal of their own from frame 0.
  decode_frames(encoding_, range, end - begin, channels_, 0, count, rooms);
}

}  // namespace ostrel::helpers
