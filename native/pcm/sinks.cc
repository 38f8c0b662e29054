#include "pcm/sinks.h"

#include <bit>

#include "pcm/pcm_encode.h"

namespace ostrel::helpers {

void F32BytesSink::append(const ChannelPlanes& planes, std::size_t first, std::size_t count) {
  const std::size_t samples = count * planes.size();
  if (samples == 0) return;
  const std::span<std::uint8_t> room = store_.next(samples * 4);
  if constexpr (std::endian::native == std::endian::little) {
    // The stores' room is allocated for any type and every piece is whole samples, so the
    // room is float-aligned: the samples are interleaved straight into it.
    interleave(planes, first, count, reinterpret_cast<float*>(room.data()));
  } else {
    std::vector<float> interleaved(samples);
    interleave(planes, first, count, interleaved.data());
    encode_f32(interleaved, room.data());
  }
  store_.commit(samples * 4);
}

void I16BytesSink::append(const ChannelPlanes& planes, std::size_t first, std::size_t count) {
  const std::size_t samples = count * planes.size();
  if (samples == 0) return;
  if (interleaved_.size() < samples) interleaved_.resize(samples);
  interleave(planes, first, count, interleaved_.data());
  encode_i16({interleaved_.data(), samples}, store_.next(samples * 2).data());
  store_.commit(samples * 2);
}

}  // namespace ostrel::helpers
