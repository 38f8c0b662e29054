/*
 * Converts whole signals in memory between interleaved bytes and one float plane per channel, and
 * runs the resampling pipeline over such planes. Both byte decoders share one helper that decodes
 * the full range in a single call. For resampling, one adapter hands out ranges of the planes,
 * padded with silence, and another gathers the interleaved result, which is returned only when the
 * run gives no error.
 */
#include "testing/whole_signal.h"

#include <algorithm>
#include <utility>

#include "logging/log_batch.h"
#include "pcm/pcm_decode.h"
#include "pcm/pcm_encode.h"
#include "pipeline/resample_planes.h"

namespace ostrel::testing {
namespace {

ChannelPlanes decode_whole(helpers::SampleEncoding encoding, std::span<const std::uint8_t> bytes,
                           std::size_t channels) {
  ChannelPlanes planes(channels);
  if (channels == 0) return planes;
  // The division drops a trailing partial sample: 11 bytes of I16 give 5 samples.
  const std::size_t samples = bytes.size() / helpers::sample_width(encoding);
  // The range is the whole signal, as long as the first plane; a shorter plane gives back the
  // zero it gets at the end.
  const std::size_t frames = helpers::plane_length(samples, channels, 0);
  std::vector<std::span<float>> rooms;
  for (auto& plane : planes) {
    plane.resize(frames);
    rooms.emplace_back(plane);
  }
  helpers::decode_frames(encoding, bytes.data(), samples, channels, 0, frames, rooms);
  // Cuts the padding off again: 5 samples in 2 channels decode into planes of 3 frames, and the
  // second goes back to 2.
  for (std::size_t ch = 0; ch < channels; ++ch) planes[ch].resize(helpers::plane_length(samples, channels, ch));
  return planes;
}

}  // namespace

ChannelPlanes i16_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels) {
  helpers::log_i16_decoding(channels);
  return decode_whole(helpers::SampleEncoding::I16, bytes, channels);
}

ChannelPlanes f32_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels) {
  return decode_whole(helpers::SampleEncoding::F32, bytes, channels);
}

std::vector<std::uint8_t> f32_vec_to_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  helpers::encode_f32(samples, bytes.data());
  return bytes;
}

std::vector<std::uint8_t> i16_vec_to_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Going through the unsigned type keeps the bit pattern, stored low byte first: -2 becomes
    // 0xFFFE, written as FE FF.
    const auto bits = static_cast<std::uint16_t>(helpers::to_i16_sample(samples[i]));
    bytes[2 * i] = static_cast<std::uint8_t>(bits);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return bytes;
}

void PlaneFrames::read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) {
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    const std::vector<float>& plane = planes_[p];
    // Checking first against the size keeps the unsigned subtraction from wrapping. With 1029
    // frames held, a read of 10 from 1024 copies 5 and zeroes 5.
    const std::size_t held = first < plane.size() ? std::min(count, plane.size() - first) : 0;
    if (held > 0) std::copy_n(plane.data() + first, held, rooms[p].data());
    std::fill(rooms[p].begin() + static_cast<std::ptrdiff_t>(held),
              rooms[p].begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
  }
}

bool FloatSink::reserve(std::size_t samples) {
  samples_.reserve(samples);
  return true;
}

void FloatSink::append(const ChannelPlanes& planes, std::size_t first, std::size_t count) {
  const std::size_t at = samples_.size();
  samples_.resize(at + count * planes.size());
  // The pointer is taken after the resize, which may move the storage.
  helpers::interleave(planes, first, count, samples_.data() + at);
}

ResampleOutput resample_planes(ChannelPlanes planes, std::uint16_t sample_rate_input,
                               std::uint16_t sample_rate_output, std::uint8_t channels) {
  PlaneFrames source(planes);
  FloatSink sink;
  logging::LogBatch lines;
  PipelineTimes times;
  std::optional<std::string> error =
      resample_frames(source, sample_rate_input, sample_rate_output, channels, sink, lines, times);
  ChannelPlanes().swap(planes);
  // Written before the error check, so a failed run's lines come out too.
  lines.write();
  if (error) return {{}, std::move(error)};
  return {sink.take(), std::nullopt};
}

}  // namespace ostrel::testing
