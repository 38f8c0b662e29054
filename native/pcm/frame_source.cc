#include "pcm/frame_source.h"

#include <algorithm>

#include "pcm/pcm_decode.h"

namespace ostrel::helpers {

BytesFrames::BytesFrames(SampleEncoding encoding, std::span<const std::uint8_t> bytes, std::size_t channels)
    : encoding_(encoding), bytes_(bytes), channels_(channels), samples_(bytes.size() / sample_width(encoding)) {}

std::size_t BytesFrames::plane_length(std::size_t plane) const {
  return helpers::plane_length(samples_, channels_, plane);
}

void BytesFrames::read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) {
  decode_frames(encoding_, bytes_.data(), samples_, channels_, first, count, rooms);
}

void PlaneFrames::read(std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) {
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    const std::vector<float>& plane = planes_[p];
    const std::size_t held = first < plane.size() ? std::min(count, plane.size() - first) : 0;
    if (held > 0) std::copy_n(plane.data() + first, held, rooms[p].data());
    std::fill(rooms[p].begin() + static_cast<std::ptrdiff_t>(held),
              rooms[p].begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
  }
}

}  // namespace ostrel::helpers
