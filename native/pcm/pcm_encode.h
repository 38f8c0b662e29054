// Encoding float samples as raw PCM, and interleaving planes: the per-sample rules, whole
// signals at once, the pieces the sinks (sinks.h) write run by run, and planes interleaved and
// encoded in one go. Three 16-bit rules: the
// Lagrange engine's truncation (the one-shot functions' bytes), rounding to nearest, and
// rounding after TPDF dither from a seeded, reproducible sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pcm/channel_planes.h"
#include "pcm/pcm_format.h"

namespace ostrel::helpers {

// Dither before rounding to an integer: none, or TpdfDither's.
enum class Dither { None, Tpdf };

// The product s * 32767.0f (single precision) truncated toward zero, no rounding to nearest;
// saturated at the ends: a product of 32768 or more gives 32767, one of -32769 or less gives
// -32768, and NaN gives 0. Every product strictly inside (-32769, 32768) truncates into range.
std::int16_t to_i16_sample(float sample);

// The product s * 32767.0f (single precision) rounded to the nearest integer, ties to even (the
// IEEE default, so a run of ties has no bias); saturated at [-32768, 32767], NaN giving 0.
std::int16_t to_i16_rounded(float sample);

// Triangular-PDF dither: value n of a stream is the sum of two independent uniform values in
// (-0.5, 0.5), in units of the output's last bit, so it spans (-1, 1). The sequence depends only
// on the seed and on n, never on how the stream is cut into calls: kLanes xorshift32 generators
// in turn, each value from one step of one generator, its high and low 16 bits the two uniform
// values (each (k + 0.5) / 65536 - 0.5, centred). Over a generator's period every pair of
// halves but (0, 0) comes once, so the sum is triangular; the lanes make a block of kLanes
// values one vector step. lib/dither.js computes the same values.
class TpdfDither {
 public:
  static constexpr std::size_t kLanes = 8;

  explicit TpdfDither(std::uint32_t seed);
  // The sequence from its first value again.
  void restart();
  // The next out.size() values.
  void fill(std::span<float> out);

 private:
  std::uint32_t seed_;
  std::array<std::uint32_t, kLanes> lanes_{};
  std::size_t next_lane_ = 0;  // the lane of the next value
};

// out[i * channels + ch] = planes[ch][first + i] for i below count.
void interleave(const ChannelPlanes& planes, std::size_t first, std::size_t count, float* out);
// 4 bytes per sample (each sample's bit pattern, little-endian), and 2 bytes per sample
// (to_i16_sample's value, low byte first), into room that holds them.
void encode_f32(std::span<const float> samples, std::uint8_t* out);
void encode_i16(std::span<const float> samples, std::uint8_t* out);
// As encode_i16, to_i16_rounded's values.
void encode_i16_rounded(std::span<const float> samples, std::uint8_t* out);
// As encode_i16_rounded, the next value of `dither` added to each product first (in single
// precision): sample i gets the stream's next dither value, in order.
void encode_i16_dithered(std::span<const float> samples, std::uint8_t* out, TpdfDither& dither);

// The 16-bit rule of encode_planes(): encode_i16's truncation or encode_i16_rounded's rounding.
enum class I16Rule { Truncate, Round };

// Frames [first, first + count) of every plane, interleaved as interleave() does and encoded as
// encode_f32, or for I16 as `rule` says (encode_i16_dithered's values where `dither` is not
// null), into room that holds them: one plane straight from it, more a block at a time through
// the stack, so that no run of interleaved floats is written out and read back.
void encode_planes(const ChannelPlanes& planes, std::size_t first, std::size_t count, SampleEncoding encoding,
                   I16Rule rule, TpdfDither* dither, std::uint8_t* out);

}  // namespace ostrel::helpers
