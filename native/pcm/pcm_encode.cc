#include "pcm/pcm_encode.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ostrel::helpers {
namespace {

// Channels known at compile time: the frame's samples are written side by side from
// registers instead of one strided store stream per channel.
template <std::size_t Channels>
void interleave_fixed(const ChannelPlanes& planes, std::size_t first, std::size_t count, float* out) {
  const float* sources[Channels];
  for (std::size_t ch = 0; ch < Channels; ++ch) sources[ch] = planes[ch].data() + first;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t ch = 0; ch < Channels; ++ch) out[i * Channels + ch] = sources[ch][i];
  }
}

// A plain copy of one run, kept a loop of vector moves rather than turned into a memcpy call: the
// string-move instructions that memcpy picks for such sizes slow down many times over on some
// CPUs when source and destination lie at certain distances modulo the page size, as a fixed
// run buffer and a result advancing by whole pages do.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void copy_run(const float* in, std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
}

// 1.5 * 2^23: a float of magnitude at most 2^22 added to it lands where floats are whole
// numbers, so the addition itself rounds to an integer (to nearest, ties to even: the default
// rounding mode, which Node keeps) and taking the shift off again is exact. Two vector adds on
// every target, where a rounding instruction is not baseline x86-64. It needs strict float
// semantics: -ffast-math would fold the pair away.
constexpr float kRoundingShift = 12582912.0f;

// A product rounded, then held to [-32768, 32767] with NaN replaced by 0: the adds and selects
// become vector add, minimum, maximum and blend instructions (in the other order GCC keeps
// branches and the loop is not vectorized), and the result converts to int16 exactly. A product
// beyond 2^22, where the shift no longer rounds, still comes out beyond the range on its own
// side, and so at that end.
inline float round_i16_product(float product) {
  product = (product + kRoundingShift) - kRoundingShift;
  product = product == product ? product : 0.0f;
  product = product > 32767.0f ? 32767.0f : product;
  product = product < -32768.0f ? -32768.0f : product;
  return product;
}

// Writes quantize(i)'s value for every sample i, two bytes each, low byte first.
template <class Quantize>
void encode_i16_by(std::size_t count, std::uint8_t* out, Quantize quantize) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::int16_t>(quantize(i));
    if constexpr (std::endian::native == std::endian::little) {
      // Whole 16-bit values, each one a store the compiler packs into vectors.
      std::memcpy(out + 2 * i, &value, 2);
    } else {
      const auto bits = static_cast<std::uint16_t>(value);
      out[2 * i] = static_cast<std::uint8_t>(bits);
      out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
  }
}

// Four floats, or four 32-bit or eight 16-bit integers, in one vector (SSE2 on x86-64, NEON on
// arm64).
typedef float Floats4 __attribute__((vector_size(16)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));
typedef std::int16_t Shorts8 __attribute__((vector_size(16)));

Floats4 splat(float value) { return Floats4{value, value, value, value}; }

Floats4 load_floats(const float* p) {
  Floats4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The value itself, hidden from the optimiser: GCC turns a select against a vector constant into
// a compare and three logic instructions, against a value it cannot see into one minimum or
// maximum instruction.
Floats4 opaque(Floats4 value) {
  __asm__("" : "+m"(value));
  return value;
}

// Four products with NaN replaced by 0, held to [low, high] = [-32768, 32767].
Floats4 held_lanes(Floats4 product, Floats4 high, Floats4 low) {
  product = reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(product) & (product == product));
  product = product < high ? product : high;
  return product > low ? product : low;
}

// round_i16_product of four products, as the 16-bit values in the low half of each lane: held
// first (rounding commutes with holding to whole bounds), then rounded by the shift, whose bit
// pattern then ends in the value itself (kRoundingShift's low 16 bits are 0, and the value is
// below 2^15 in magnitude).
Ints4 rounded_lanes(Floats4 product, Floats4 high, Floats4 low) {
  return reinterpret_cast<Ints4>(held_lanes(product, high, low) + splat(kRoundingShift));
}

// The held products truncated, as encode_i16's values, in the low half of each lane.
Ints4 truncated_lanes(Floats4 product, Floats4 high, Floats4 low) {
  return __builtin_convertvector(held_lanes(product, high, low), Ints4);
}

// Writes quantize(i)'s value for every sample i below count, two bytes each, low byte first:
// eight at a time from lanes(product4(i), high, low) and lanes(product4(i + 4), high, low), for
// the products of samples i to i + 3 and i + 4 to i + 7, where the host is little-endian (the
// low halves of two vectors' lanes are then their even 16-bit elements), the rest one by one.
template <class Lanes, class Product4, class Quantize>
void encode_i16_vectors_by(std::size_t count, std::uint8_t* out, Lanes lanes, Product4 product4, Quantize quantize) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const Floats4 high = opaque(splat(32767.0f));
    const Floats4 low = opaque(splat(-32768.0f));
    for (; i + 8 <= count; i += 8) {
      const Ints4 first = lanes(product4(i), high, low);
      const Ints4 second = lanes(product4(i + 4), high, low);
      const Shorts8 values = __builtin_shufflevector(reinterpret_cast<Shorts8>(first), reinterpret_cast<Shorts8>(second),
                                                     0, 2, 4, 6, 8, 10, 12, 14);
      std::memcpy(out + 2 * i, &values, sizeof values);
    }
  }
  encode_i16_by(count - i, out + 2 * i, [&](std::size_t k) { return quantize(i + k); });
}

// Dither values made and used a block at a time, on the stack.
constexpr std::size_t kDitherBlock = 512;
// Samples encode_planes() interleaves at a time, on the stack: small enough to stay in the
// first-level cache between the interleaving and the encoding.
constexpr std::size_t kInterleavedBlock = 2048;

// The murmur3 finaliser: nearby seeds and lanes give unrelated starting states.
std::uint32_t mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// (hi + 0.5) / 65536 - 0.5 + (lo + 0.5) / 65536 - 0.5, exact in single precision.
float tpdf_value(std::uint32_t x) {
  const auto sum = static_cast<std::int32_t>(x >> 16) + static_cast<std::int32_t>(x & 0xFFFFu) - 65535;
  return static_cast<float>(sum) * (1.0f / 65536.0f);
}

}  // namespace

TpdfDither::TpdfDither(std::uint32_t seed) : seed_(seed) { restart(); }

void TpdfDither::restart() {
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const std::uint32_t state = mix32(seed_ + 0x9E3779B9u * static_cast<std::uint32_t>(lane + 1));
    // xorshift32 stays at 0 for ever; 0 comes from one seed per lane.
    lanes_[lane] = state != 0 ? state : 0x6D2B79F5u;
  }
  next_lane_ = 0;
}

void TpdfDither::fill(std::span<float> out) {
  std::size_t i = 0;
  for (; i < out.size() && next_lane_ != 0; ++i) {
    lanes_[next_lane_] = xorshift32(lanes_[next_lane_]);
    out[i] = tpdf_value(lanes_[next_lane_]);
    next_lane_ = (next_lane_ + 1) % kLanes;
  }
  // Whole blocks step every lane once: with the states in locals, the lane loop is one vector
  // step of shifts and xors.
  std::array<std::uint32_t, kLanes> lanes = lanes_;
  for (; i + kLanes <= out.size(); i += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      lanes[lane] = xorshift32(lanes[lane]);
      out[i + lane] = tpdf_value(lanes[lane]);
    }
  }
  lanes_ = lanes;
  for (; i < out.size(); ++i) {
    lanes_[next_lane_] = xorshift32(lanes_[next_lane_]);
    out[i] = tpdf_value(lanes_[next_lane_]);
    next_lane_ = (next_lane_ + 1) % kLanes;
  }
}

std::int16_t to_i16_sample(float sample) {
  const float product = sample * 32767.0f;
  // Inside (-32769, 32768) truncation lands in int16 range; beyond, the nearest end; NaN is 0.
  if (product >= 32768.0f) return 32767;
  if (product <= -32769.0f) return -32768;
  if (product != product) return 0;
  return static_cast<std::int16_t>(product);
}

void encode_f32(std::span<const float> samples, std::uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!samples.empty()) std::memcpy(out, samples.data(), samples.size() * 4);
  } else {
    for (const float sample : samples) {
      const auto bits = std::bit_cast<std::uint32_t>(sample);
      out[0] = static_cast<std::uint8_t>(bits);
      out[1] = static_cast<std::uint8_t>(bits >> 8);
      out[2] = static_cast<std::uint8_t>(bits >> 16);
      out[3] = static_cast<std::uint8_t>(bits >> 24);
      out += 4;
    }
  }
}

std::int16_t to_i16_rounded(float sample) {
  return static_cast<std::int16_t>(round_i16_product(sample * 32767.0f));
}

// to_i16_sample over a piece: values at or past either end of the 16-bit range truncate to that
// end, so holding the product to [-32768, 32767] before the truncation gives the saturated
// value, and NaN is replaced by 0 first.
void encode_i16(std::span<const float> samples, std::uint8_t* out) {
  const float* in = samples.data();
  encode_i16_vectors_by(
      samples.size(), out, truncated_lanes, [in](std::size_t i) { return load_floats(in + i) * splat(32767.0f); },
      [in](std::size_t i) {
        float product = in[i] * 32767.0f;
        product = product == product ? product : 0.0f;
        product = product > 32767.0f ? 32767.0f : product;
        product = product < -32768.0f ? -32768.0f : product;
        return product;
      });
}

void encode_i16_rounded(std::span<const float> samples, std::uint8_t* out) {
  const float* in = samples.data();
  encode_i16_vectors_by(
      samples.size(), out, rounded_lanes, [in](std::size_t i) { return load_floats(in + i) * splat(32767.0f); },
      [in](std::size_t i) { return round_i16_product(in[i] * 32767.0f); });
}

void encode_i16_dithered(std::span<const float> samples, std::uint8_t* out, TpdfDither& dither) {
  std::array<float, kDitherBlock> values;
  for (std::size_t first = 0; first < samples.size(); first += kDitherBlock) {
    const std::size_t count = std::min(kDitherBlock, samples.size() - first);
    dither.fill({values.data(), count});
    const float* piece = samples.data() + first;
    // The sum is a separate single-precision step (no fused multiply-add: -ffp-contract=off),
    // as lib/dither.js computes it.
    const float* noise = values.data();
    encode_i16_vectors_by(
        count, out + 2 * first, rounded_lanes,
        [piece, noise](std::size_t i) { return load_floats(piece + i) * splat(32767.0f) + load_floats(noise + i); },
        [piece, noise](std::size_t i) { return round_i16_product(piece[i] * 32767.0f + noise[i]); });
  }
}

void interleave(const ChannelPlanes& planes, std::size_t first, std::size_t count, float* out) {
  const std::size_t channels = planes.size();
  switch (channels) {
    case 1:
      return copy_run(planes[0].data() + first, count, out);
    case 2:
      return interleave_fixed<2>(planes, first, count, out);
    case 4:
      return interleave_fixed<4>(planes, first, count, out);
    case 6:
      return interleave_fixed<6>(planes, first, count, out);
    case 8:
      return interleave_fixed<8>(planes, first, count, out);
    default:
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const float* source = planes[ch].data() + first;
        for (std::size_t i = 0; i < count; ++i) out[i * channels + ch] = source[i];
      }
  }
}

namespace {

void encode_piece(std::span<const float> samples, SampleEncoding encoding, I16Rule rule, TpdfDither* dither,
                  std::uint8_t* out) {
  if (encoding == SampleEncoding::F32) {
    encode_f32(samples, out);
  } else if (dither != nullptr) {
    encode_i16_dithered(samples, out, *dither);
  } else if (rule == I16Rule::Round) {
    encode_i16_rounded(samples, out);
  } else {
    encode_i16(samples, out);
  }
}

}  // namespace

void encode_planes(const ChannelPlanes& planes, std::size_t first, std::size_t count, SampleEncoding encoding,
                   I16Rule rule, TpdfDither* dither, std::uint8_t* out) {
  const std::size_t channels = planes.size();
  const std::size_t width = sample_width(encoding);
  if (channels == 1) return encode_piece({planes[0].data() + first, count}, encoding, rule, dither, out);
  std::array<float, kInterleavedBlock> block;
  if (channels <= kInterleavedBlock) {
    const std::size_t block_frames = kInterleavedBlock / channels;
    for (std::size_t done = 0; done < count; done += block_frames) {
      const std::size_t frames = std::min(block_frames, count - done);
      interleave(planes, first + done, frames, block.data());
      encode_piece({block.data(), frames * channels}, encoding, rule, dither, out + done * channels * width);
    }
    return;
  }
  // Frames wider than the block: each frame's samples a block at a time, still in order.
  for (std::size_t f = 0; f < count; ++f) {
    for (std::size_t ch = 0; ch < channels; ch += kInterleavedBlock) {
      const std::size_t samples = std::min(kInterleavedBlock, channels - ch);
      for (std::size_t k = 0; k < samples; ++k) block[k] = planes[ch + k][first + f];
      encode_piece({block.data(), samples}, encoding, rule, dither, out + (f * channels + ch) * width);
    }
  }
}

}  // namespace ostrel::helpers
