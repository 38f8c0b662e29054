// The whole signal at once, for tests, benchmarks and fuzzers: decoding a whole buffer into
// planes, encoding a whole interleaved sequence, and running planes
// through the driver into one vector of floats. The add-on streams instead (pcm/, files/,
// pipeline/); these are the slow, obvious forms that its results are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pcm/channel_planes.h"
#include "pcm/frame_source.h"
#include "pcm/sinks.h"

namespace ostrel::testing {


// Each plane sized to the samples it receives. i16_buffer_to_vecs announces itself as the
// add-on's I16 decoding does (log_i16_decoding).
ChannelPlanes i16_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels);
ChannelPlanes f32_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels);

// 4 bytes per sample, each sample's bit pattern little-endian.
std::vector<std::uint8_t> f32_vec_to_bytes(std::span<const float> samples);
// 2 bytes per sample, to_i16_sample's value low byte first.
std::vector<std::uint8_t> i16_vec_to_bytes(std::span<const float> samples);

// Planes decoded already, of any lengths; they must outlive the source.
class PlaneFrames final : public helpers::FrameSource {
 public:
  explicit PlaneFrames(const ChannelPlanes& planes) : planes_(planes) {}

  std::size_t plane_count() const override { return planes_.size(); }
  std::size_t plane_length(std::size_t plane) const override { return planes_[plane].size(); }
  void read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) override;

 private:
  const ChannelPlanes& planes_;
};

// The samples as 32-bit floats.
class FloatSink final : public helpers::InterleavedSink {
 public:
  bool reserve(std::size_t samples) override;
  void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) override;
  std::vector<float> take() { return std::move(samples_); }

 private:
  std::vector<float> samples_;
};

struct ResampleOutput {
  std::vector<float> samples;        // interleaved output, frame by frame; valid when !error
  std::optional<std::string> error;  // the engine error's text when the call failed
};

// resample_frames over planes decoded already, gathering the result as floats; writes its
// debug lines itself. The planes are released before it returns.
ResampleOutput resample_planes(ChannelPlanes planes, std::uint16_t sample_rate_input,
                               std::uint16_t sample_rate_output, std::uint8_t channels);

}  // namespace ostrel::testing
