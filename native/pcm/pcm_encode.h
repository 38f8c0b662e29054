// Encoding float samples as raw PCM, and interleaving planes: the per-sample rules, whole
// signals at once, and the pieces the sinks (sinks.h) write run by run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pcm/channel_planes.h"

namespace ostrel::helpers {

// The product s * 32767.0f (single precision) truncated toward zero, no rounding to nearest;
// saturated at the ends: a product of 32768 or more gives 32767, one of -32769 or less gives
// -32768, and NaN gives 0. Every product strictly inside (-32769, 32768) truncates into range.
std::int16_t to_i16_sample(float sample);

// out[i * channels + ch] = planes[ch][first + i] for i below count.
void interleave(const ChannelPlanes& planes, std::size_t first, std::size_t count, float* out);
// 4 bytes per sample (each sample's bit pattern, little-endian), and 2 bytes per sample
// (to_i16_sample's value, low byte first), into room that holds them.
void encode_f32(std::span<const float> samples, std::uint8_t* out);
void encode_i16(std::span<const float> samples, std::uint8_t* out);

}  // namespace ostrel::helpers
