// Decoding raw PCM into planes: frames dealt out to their channels, with the common layouts
// unrolled and the 4- and 8-channel ones transposed in vectors.
#include "pcm/pcm_decode.h"

#include <algorithm>
#include <cstring>

#include "text/format.h"
#include "logging/log.h"
#include "pcm/byte_store.h"

namespace ostrel::helpers {
namespace {

// Four floats in one vector (SSE2 on x86-64, NEON on arm64), for transposing frames into planes.
typedef float Lanes4 __attribute__((vector_size(16)));

Lanes4 load_lanes(const float* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store_lanes(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

// Frames [first, first + frames) of `bytes` into elements [0, frames) of the rooms, Channels
// known at compile time for the common layouts (0 otherwise), so that their inner loop unrolls
// into one read of each frame.
template <class Format, std::size_t Channels>
void deal_frames(const std::uint8_t* bytes, std::size_t first, std::size_t frames, std::size_t channels,
                 std::span<const std::span<float>> rooms) {
  if constexpr (Channels != 0) channels = Channels;
  bytes += first * channels * Format::kWidth;
  if constexpr (Channels == 1) {
    float* out = rooms[0].data();
    for (std::size_t f = 0; f < frames; ++f) out[f] = Format::decode(bytes + f * Format::kWidth);
  } else if constexpr (Channels == 2) {
    float* left = rooms[0].data();
    float* right = rooms[1].data();
    for (std::size_t f = 0; f < frames; ++f) {
      left[f] = Format::decode(bytes + 2 * f * Format::kWidth);
      right[f] = Format::decode(bytes + (2 * f + 1) * Format::kWidth);
    }
  } else if constexpr (Channels % 4 == 0 && Channels != 0) {
    // Four frames at a time: their samples decoded side by side (one vectorised loop), then
    // each group of four channels transposed so that every plane takes one four-sample store.
    float* outs[Channels];
    for (std::size_t ch = 0; ch < Channels; ++ch) outs[ch] = rooms[ch].data();
    std::size_t f = 0;
    for (; f + 4 <= frames; f += 4) {
      float block[4 * Channels];
      const std::uint8_t* in = bytes + f * Channels * Format::kWidth;
      for (std::size_t i = 0; i < 4 * Channels; ++i) block[i] = Format::decode(in + i * Format::kWidth);
      for (std::size_t g = 0; g < Channels; g += 4) {
        const Lanes4 a = load_lanes(block + g);
        const Lanes4 b = load_lanes(block + Channels + g);
        const Lanes4 c = load_lanes(block + 2 * Channels + g);
        const Lanes4 d = load_lanes(block + 3 * Channels + g);
        const Lanes4 ab_low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        const Lanes4 ab_high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const Lanes4 cd_low = __builtin_shufflevector(c, d, 0, 4, 1, 5);
        const Lanes4 cd_high = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        store_lanes(outs[g] + f, __builtin_shufflevector(ab_low, cd_low, 0, 1, 4, 5));
        store_lanes(outs[g + 1] + f, __builtin_shufflevector(ab_low, cd_low, 2, 3, 6, 7));
        store_lanes(outs[g + 2] + f, __builtin_shufflevector(ab_high, cd_high, 0, 1, 4, 5));
        store_lanes(outs[g + 3] + f, __builtin_shufflevector(ab_high, cd_high, 2, 3, 6, 7));
      }
    }
    for (; f < frames; ++f) {
      for (std::size_t ch = 0; ch < Channels; ++ch) outs[ch][f] = Format::decode(bytes + (f * Channels + ch) * Format::kWidth);
    }
  } else if constexpr (Channels != 0) {
    float* outs[Channels];
    for (std::size_t ch = 0; ch < Channels; ++ch) outs[ch] = rooms[ch].data();
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t ch = 0; ch < Channels; ++ch) outs[ch][f] = Format::decode(bytes + (f * Channels + ch) * Format::kWidth);
    }
  } else {
    // Channel by channel over blocks of frames small enough to stay in the cache.
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < frames; start += kBlock) {
      const std::size_t end = std::min(frames, start + kBlock);
      for (std::size_t ch = 0; ch < channels; ++ch) {
        float* out = rooms[ch].data();
        for (std::size_t f = start; f < end; ++f) out[f] = Format::decode(bytes + (f * channels + ch) * Format::kWidth);
      }
    }
  }
}

template <class Format>
void decode_range(const std::uint8_t* bytes, std::size_t samples, std::size_t channels, std::size_t first,
                  std::size_t count, std::span<const std::span<float>> rooms) {
  if (channels == 0) return;
  const std::size_t whole_frames = samples / channels;
  const std::size_t frames = first < whole_frames ? std::min(count, whole_frames - first) : 0;
  switch (channels) {
    case 1:
      deal_frames<Format, 1>(bytes, first, frames, channels, rooms);
      break;
    case 2:
      deal_frames<Format, 2>(bytes, first, frames, channels, rooms);
      break;
    case 4:
      deal_frames<Format, 4>(bytes, first, frames, channels, rooms);
      break;
    case 6:
      deal_frames<Format, 6>(bytes, first, frames, channels, rooms);
      break;
    case 8:
      deal_frames<Format, 8>(bytes, first, frames, channels, rooms);
      break;
    default:
      deal_frames<Format, 0>(bytes, first, frames, channels, rooms);
  }
  // The incomplete last frame, when the range reaches it, goes to the planes it reaches; after
  // what each plane holds, the range reads as silence.
  const std::size_t partial = samples % channels;
  const bool reaches_partial = whole_frames >= first && whole_frames - first < count;
  for (std::size_t ch = 0; ch < channels; ++ch) {
    std::size_t held = frames;
    if (reaches_partial && ch < partial) {
      rooms[ch][frames] = Format::decode(bytes + (whole_frames * channels + ch) * Format::kWidth);
      held = frames + 1;
    }
    std::fill(rooms[ch].begin() + static_cast<std::ptrdiff_t>(held),
              rooms[ch].begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
  }
}

}  // namespace

void decode_frames(SampleEncoding encoding, const std::uint8_t* bytes, std::size_t samples, std::size_t channels,
                   std::size_t first, std::size_t count, std::span<const std::span<float>> rooms) {
  if (encoding == SampleEncoding::I16) {
    decode_range<I16Format>(bytes, samples, channels, first, count, rooms);
  } else {
    decode_range<F32Format>(bytes, samples, channels, first, count, rooms);
  }
}

void log_i16_decoding(std::size_t channels) {
  logging::log_debug(logging::kTargetHelpers,
                     [&] { return text::str_cat("i16_buffer_to_vecs conversion of ", channels, " channels"); });
}

}  // namespace ostrel::helpers
