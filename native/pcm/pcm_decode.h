// Decoding raw interleaved PCM bytes into channel planes: a range of frames at a time into room
// the caller gives (a run's planes), or a whole signal at once.
//
// With ch channels, sample n of the data belongs to channel n mod ch. Data that ends inside a
// frame leaves the first planes one sample longer; trailing bytes short of a whole sample are
// dropped. A channel count of 0 gives no planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pcm/channel_planes.h"
#include "pcm/pcm_format.h"

namespace ostrel::helpers {

// Samples of plane `plane` in interleaved data of `samples` whole samples.
constexpr std::size_t plane_length(std::size_t samples, std::size_t channels, std::size_t plane) {
  return channels == 0 ? 0 : samples / channels + (plane < samples % channels ? 1 : 0);
}

// Frames [first, first + count) of the interleaved data at `bytes` (`samples` whole samples of
// `encoding`, `channels` to a frame) into rooms[ch][0 .. count): what each plane holds of
// them, then zeros to the end of the range.
void decode_frames(SampleEncoding encoding, const std::uint8_t* bytes, std::size_t samples, std::size_t channels,
                   std::size_t first, std::size_t count, std::span<const std::span<float>> rooms);

// Logs "i16_buffer_to_vecs conversion of <channels> channels" at debug level, under the helpers
// target: what decoding I16 data announces before it reads anything.
void log_i16_decoding(std::size_t channels);

}  // namespace ostrel::helpers
