/*
 * Serves frame ranges from bytes held elsewhere, decoding each range only when it is read.
 */
#include "pcm/frame_source.h"

#include <algorithm>

#include "pcm/pcm_decode.h"

namespace ostrel::helpers {

// The division drops trailing bytes: 7 bytes of I16 give 3 samples.
BytesFrames::BytesFrames(SampleEncoding encoding, std::span<const std::uint8_t> bytes, std::size_t channels)
    : encoding_(encoding), bytes_(bytes), channels_(channels), samples_(bytes.size() / sample_width(encoding)) {}

std::size_t BytesFrames::plane_length(std::size_t plane) const {
  // Qualified because the member hides the free function.
  return helpers::plane_length(samples_, channels_, plane);
}

void BytesFrames::read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) {
  decode_frames(encoding_, bytes_.data(), samples_, channels_, first, count, rooms);
}

}  // namespace ostrel::helpers
