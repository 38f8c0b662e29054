// Sinks: where a resampler's output goes, run by run as it is produced. Each piece is frames
// [first, first + count) of every plane, interleaved frame by frame and, for the byte sinks,
// encoded in the same pass over data still in the cache.
#pragma once

#include <cstddef>
#include <vector>

#include "pcm/byte_store.h"
#include "pcm/channel_planes.h"

namespace ostrel::helpers {

class InterleavedSink {
 public:
  virtual ~InterleavedSink() = default;
  // Room for this many samples in all, reserved once so that appending never moves the result.
  // False when the room cannot be had.
  virtual bool reserve(std::size_t samples) = 0;
  virtual void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) = 0;
};

// The samples as 4 little-endian bytes each (their bit patterns), into `store`.
class F32BytesSink final : public InterleavedSink {
 public:
  explicit F32BytesSink(ByteStore& store) : store_(store) {}
  bool reserve(std::size_t samples) override { return store_.reserve(samples * 4); }
  void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) override;

 private:
  ByteStore& store_;
};

// The samples as to_i16_sample's values, 2 bytes each, low byte first, into `store`.
class I16BytesSink final : public InterleavedSink {
 public:
  explicit I16BytesSink(ByteStore& store) : store_(store) {}
  bool reserve(std::size_t samples) override { return store_.reserve(samples * 2); }
  void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) override;
  std::size_t encoded_samples() const { return store_.size() / 2; }

 private:
  ByteStore& store_;
  std::vector<float> interleaved_;  // one piece, reused
};

}  // namespace ostrel::helpers
