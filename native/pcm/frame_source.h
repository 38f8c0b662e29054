// FrameSource: a resampler's input, one plane per channel, handed out a range of frames at a
// time straight into the room the resampler gives for them (its own buffers), so that a run's
// frames are decoded once and copied nowhere else.
//
// Sources: BytesFrames here (raw interleaved I16 or F32 bytes read in place, a Buffer's or a
// file read whole) and FileFrames (a regular file read ahead in large reads,
// files/file_frames.h). All of them know their planes' lengths before the first
// range is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pcm/channel_planes.h"
#include "pcm/pcm_format.h"

namespace ostrel::helpers {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual std::size_t plane_count() const = 0;
  virtual std::size_t plane_length(std::size_t plane) const = 0;
  // Frames [first, first + count) of every plane into rooms[p][0 .. count): what the plane holds
  // of them, then zeros. Ranges come in order, each one following the last.
  virtual void read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) = 0;
  // The description of a read that failed; the frames it should have given read as zeros.
  virtual std::optional<std::string> error() const { return std::nullopt; }
};

// Interleaved raw bytes, read in place; they must outlive the source.
class BytesFrames final : public FrameSource {
 public:
  BytesFrames(SampleEncoding encoding, std::span<const std::uint8_t> bytes, std::size_t channels);

  std::size_t plane_count() const override { return channels_; }
  std::size_t plane_length(std::size_t plane) const override;
  void read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) override;

 private:
  SampleEncoding encoding_;
  std::span<const std::uint8_t> bytes_;
  std::size_t channels_;
  std::size_t samples_;  // whole samples in the bytes
};

}  // namespace ostrel::helpers
