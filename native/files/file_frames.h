// FileFrames: the frames of a regular file of raw interleaved PCM, read front to back as the
// resampler asks for them, in reads of a mebibyte straight into a read-ahead buffer that the
// ranges are decoded from in place. The file's length when the source is made fixes the planes'
// lengths: should the file end early, the missing frames read as silence; should a read fail,
// they do too and error() tells the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/byte_source.h"
#include "pcm/frame_source.h"

namespace ostrel::helpers {

class FileFrames final : public FrameSource {
 public:
  // `length` is the file's length in bytes; the source must outlive this.
  FileFrames(SampleEncoding encoding, FileByteSource& source, std::size_t length, std::size_t channels);

  std::size_t plane_count() const override { return channels_; }
  std::size_t plane_length(std::size_t plane) const override;
  void read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) override;
  std::optional<std::string> error() const override { return error_; }

 private:
  SampleEncoding encoding_;
  FileByteSource& source_;
  std::size_t channels_;
  std::size_t width_;
  std::size_t samples_;           // whole samples in the file's length
  std::size_t next_sample_ = 0;   // the first sample of the next range
  std::optional<std::string> error_;
  // Bytes read ahead of the ranges, [ahead_begin_, ahead_end_) not used yet.
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_begin_ = 0;
  std::size_t ahead_end_ = 0;
  bool ended_ = false;
};

}  // namespace ostrel::helpers
