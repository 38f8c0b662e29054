// Decoding raw PCM bytes into ChannelPlanes and encoding float samples back into bytes.
#include "src/helpers/pcm.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "logging/clock.h"
#include "logging/format.h"
#include "logging/log.h"
#include "src/helpers/os_error.h"

namespace ostrel::helpers {
namespace {

// Values are assembled byte by byte so the result does not depend on the host's byte order
// or on the signedness of char; compilers turn these into single loads on little-endian hosts.
struct I16Format {
  static constexpr std::size_t kWidth = 2;
  static float decode(const std::uint8_t* bytes) {
    const auto bits = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return static_cast<float>(static_cast<std::int16_t>(bits)) / 32767.0f;
  }
};

struct F32Format {
  static constexpr std::size_t kWidth = 4;
  static float decode(const std::uint8_t* bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return std::bit_cast<float>(bits);
  }
};

// Deals samples out to the planes in turn; `next` carries the channel across buffer refills.
template <class Format>
class PlaneFiller {
 public:
  explicit PlaneFiller(std::size_t channels) : planes_(channels) {}

  // Room for `bytes` more bytes of samples, so that a file of known size fills its planes
  // without regrowing them.
  void reserve_for(std::size_t bytes) {
    if (planes_.empty()) return;
    const std::size_t per_plane = bytes / Format::kWidth / planes_.size() + 1;
    for (auto& plane : planes_) {
      plane.reserve(plane.size() + per_plane);
      advise_huge_pages(plane.data(), plane.capacity() * sizeof(float));
    }
  }

  void append(float sample) {
    planes_[next_].push_back(sample);
    if (++next_ == planes_.size()) next_ = 0;
  }

  // `bytes` holds whole samples only.
  void append_run(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += Format::kWidth) append(Format::decode(bytes.data() + at));
  }

  ChannelPlanes take() { return std::move(planes_); }

 private:
  ChannelPlanes planes_;
  std::size_t next_ = 0;
};

// Four floats in one vector (SSE2 on x86-64, NEON on arm64), for transposing frames into planes.
typedef float Lanes4 __attribute__((vector_size(16)));

Lanes4 load_lanes(const float* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store_lanes(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

// Frames [first, first + frames) of `bytes` into elements [0, frames) of the planes, Channels
// known at compile time for the common layouts (0 otherwise), so that their inner loop unrolls
// into one read of each frame.
template <class Format, std::size_t Channels>
void deal_frames(const std::uint8_t* bytes, std::size_t first, std::size_t frames, std::size_t channels,
                 ChannelPlanes& planes) {
  if constexpr (Channels != 0) channels = Channels;
  bytes += first * channels * Format::kWidth;
  if constexpr (Channels == 1) {
    float* out = planes[0].data();
    for (std::size_t f = 0; f < frames; ++f) out[f] = Format::decode(bytes + f * Format::kWidth);
  } else if constexpr (Channels == 2) {
    float* left = planes[0].data();
    float* right = planes[1].data();
    for (std::size_t f = 0; f < frames; ++f) {
      left[f] = Format::decode(bytes + 2 * f * Format::kWidth);
      right[f] = Format::decode(bytes + (2 * f + 1) * Format::kWidth);
    }
  } else if constexpr (Channels % 4 == 0 && Channels != 0) {
    // Four frames at a time: their samples decoded side by side (one vectorised loop), then
    // each group of four channels transposed so that every plane takes one four-sample store.
    float* outs[Channels];
    for (std::size_t ch = 0; ch < Channels; ++ch) outs[ch] = planes[ch].data();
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
    for (std::size_t ch = 0; ch < Channels; ++ch) outs[ch] = planes[ch].data();
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t ch = 0; ch < Channels; ++ch) outs[ch][f] = Format::decode(bytes + (f * Channels + ch) * Format::kWidth);
    }
  } else {
    // Channel by channel over blocks of frames small enough to stay in the cache.
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < frames; start += kBlock) {
      const std::size_t end = std::min(frames, start + kBlock);
      for (std::size_t ch = 0; ch < channels; ++ch) {
        float* out = planes[ch].data();
        for (std::size_t f = start; f < end; ++f) out[f] = Format::decode(bytes + (f * channels + ch) * Format::kWidth);
      }
    }
  }
}

// Frames [first, first + count) of the `samples` whole samples in `bytes`, into elements from 0
// of planes that are long enough; the last, incomplete frame goes to the planes it reaches.
template <class Format>
void deal_range(const std::uint8_t* bytes, std::size_t samples, std::size_t channels, std::size_t first,
                std::size_t count, ChannelPlanes& planes) {
  const std::size_t whole_frames = samples / channels;
  const std::size_t frames = first < whole_frames ? std::min(count, whole_frames - first) : 0;
  switch (channels) {
    case 1:
      deal_frames<Format, 1>(bytes, first, frames, channels, planes);
      break;
    case 2:
      deal_frames<Format, 2>(bytes, first, frames, channels, planes);
      break;
    case 4:
      deal_frames<Format, 4>(bytes, first, frames, channels, planes);
      break;
    case 6:
      deal_frames<Format, 6>(bytes, first, frames, channels, planes);
      break;
    case 8:
      deal_frames<Format, 8>(bytes, first, frames, channels, planes);
      break;
    default:
      deal_frames<Format, 0>(bytes, first, frames, channels, planes);
  }
  if (whole_frames >= first && whole_frames - first < count) {
    for (std::size_t ch = 0; ch < samples % channels; ++ch) {
      planes[ch][whole_frames - first] = Format::decode(bytes + (whole_frames * channels + ch) * Format::kWidth);
    }
  }
}

// Whole samples only. Each plane is sized once to the samples it receives.
template <class Format>
ChannelPlanes decode_bytes(std::span<const std::uint8_t> bytes, std::size_t channels) {
  ChannelPlanes planes(channels);
  if (channels == 0) return planes;
  const std::size_t samples = bytes.size() / Format::kWidth;
  const std::size_t frames = samples / channels;
  const std::size_t extra = samples % channels;  // samples of the last, incomplete frame
  for (std::size_t ch = 0; ch < channels; ++ch) {
    const std::size_t length = frames + (ch < extra ? 1 : 0);
    planes[ch].reserve(length);
    advise_huge_pages(planes[ch].data(), length * sizeof(float));
    planes[ch].resize(length);
  }
  deal_range<Format>(bytes.data(), samples, channels, 0, frames + 1, planes);
  return planes;
}

// Whole samples are decoded straight from the file buffer; only a sample split by the end of
// the buffer is gathered through read_exact, which refills it.
template <class Format>
FileByteSource::Status decode_file(FileByteSource& source, PlaneFiller<Format>& filler) {
  filler.reserve_for(source.size_hint());
  for (;;) {
    const std::span<const std::uint8_t> held = source.buffered();
    const std::size_t whole = held.size() - held.size() % Format::kWidth;
    filler.append_run(held.first(whole));
    source.consume(whole);
    std::array<std::uint8_t, Format::kWidth> sample;
    const FileByteSource::Status status = source.read_exact(sample);
    if (status != FileByteSource::Status::Complete) return status;
    filler.append(Format::decode(sample.data()));
  }
}

void log_i16_conversion(std::size_t channels) {
  logging::log_debug(logging::kTargetHelpers,
                     [&] { return logging::str_cat("i16_buffer_to_vecs conversion of ", channels, " channels"); });
}

}  // namespace

FileByteSource::FileByteSource(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {}

std::size_t FileByteSource::size_hint() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return 0;
  return static_cast<std::size_t>(status.st_size);
}

FileByteSource::Status FileByteSource::read_exact(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    if (begin_ == end_) {
      ssize_t count;
      do {
        count = ::read(fd_, buffer_.get(), kBufferSize);
      } while (count < 0 && errno == EINTR);
      if (count < 0) {
        error_number_ = errno;
        return Status::Failed;
      }
      if (count == 0) return Status::Ended;
      begin_ = 0;
      end_ = static_cast<std::size_t>(count);
    }
    const std::size_t take = std::min(out.size(), end_ - begin_);
    std::memcpy(out.data(), buffer_.get() + begin_, take);
    begin_ += take;
    out = out.subspan(take);
  }
  return Status::Complete;
}

FileByteSource::Status FileByteSource::read_direct(std::span<std::uint8_t> out, std::size_t& filled) {
  filled = std::min(out.size(), end_ - begin_);
  std::memcpy(out.data(), buffer_.get() + begin_, filled);
  begin_ += filled;
  while (filled < out.size()) {
    ssize_t count;
    do {
      count = ::read(fd_, out.data() + filled, out.size() - filled);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      error_number_ = errno;
      return Status::Failed;
    }
    if (count == 0) return Status::Ended;
    filled += static_cast<std::size_t>(count);
  }
  return Status::Complete;
}

ChannelPlanes i16_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels) {
  log_i16_conversion(channels);
  return decode_bytes<I16Format>(bytes, channels);
}

FileDecode i16_buffer_to_vecs(FileByteSource& source, std::size_t channels) {
  log_i16_conversion(channels);
  PlaneFiller<I16Format> filler(channels);
  if (channels == 0) return {filler.take(), std::nullopt};
  const FileByteSource::Status status = decode_file(source, filler);
  FileDecode result{filler.take(), std::nullopt};
  if (status == FileByteSource::Status::Failed) result.error = describe_os_error(source.error_number());
  return result;
}

ChannelPlanes f32_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels) {
  return decode_bytes<F32Format>(bytes, channels);
}

FileDecode f32_buffer_to_vecs(FileByteSource& source, std::size_t channels) {
  PlaneFiller<F32Format> filler(channels);
  if (channels == 0) return {filler.take(), std::nullopt};
  const FileByteSource::Status status = decode_file(source, filler);
  FileDecode result{filler.take(), std::nullopt};
  if (status == FileByteSource::Status::Failed) result.error = describe_os_error(source.error_number());
  return result;
}

std::int16_t to_i16_sample(float sample) {
  const float product = sample * 32767.0f;
  // Inside (-32769, 32768) truncation lands in int16 range; beyond, the nearest end; NaN is 0.
  if (product >= 32768.0f) return 32767;
  if (product <= -32769.0f) return -32768;
  if (product != product) return 0;
  return static_cast<std::int16_t>(product);
}

namespace {

// Each sample's four little-endian bytes into `out`, which has room for them all.
void write_f32_bytes(std::span<const float> samples, std::uint8_t* out) {
  for (const float sample : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(sample);
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
    out[3] = static_cast<std::uint8_t>(bits >> 24);
    out += 4;
  }
}

}  // namespace

std::vector<std::uint8_t> f32_vec_to_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  write_f32_bytes(samples, bytes.data());
  return bytes;
}

std::vector<std::uint8_t> i16_vec_to_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto bits = static_cast<std::uint16_t>(to_i16_sample(samples[i]));
    bytes[2 * i] = static_cast<std::uint8_t>(bits);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return bytes;
}

std::span<const std::span<const float>> DecodedPlanes::frames(std::size_t first, std::size_t count) {
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    const std::span<const float> plane(planes_[p]);
    views_[p] = first < plane.size() ? plane.subspan(first, std::min(count, plane.size() - first))
                                     : std::span<const float>();
  }
  return views_;
}

LazyDecodedPlanes::LazyDecodedPlanes(std::span<const std::uint8_t> bytes, std::size_t channels, std::size_t width,
                                     Decode decode)
    : bytes_(bytes),
      channels_(channels),
      samples_(bytes.size() / width),
      decode_(decode),
      run_planes_(channels),
      views_(channels) {}

LazyDecodedPlanes LazyDecodedPlanes::i16(std::span<const std::uint8_t> bytes, std::size_t channels) {
  log_i16_conversion(channels);
  return LazyDecodedPlanes(bytes, channels, I16Format::kWidth, &deal_range<I16Format>);
}

LazyDecodedPlanes LazyDecodedPlanes::f32(std::span<const std::uint8_t> bytes, std::size_t channels) {
  return LazyDecodedPlanes(bytes, channels, F32Format::kWidth, &deal_range<F32Format>);
}

std::size_t LazyDecodedPlanes::plane_length(std::size_t plane) const {
  return samples_ / channels_ + (plane < samples_ % channels_ ? 1 : 0);
}

std::span<const std::span<const float>> LazyDecodedPlanes::frames(std::size_t first, std::size_t count) {
  for (auto& plane : run_planes_) {
    if (plane.size() < count) plane.resize(count);
  }
  decode_(bytes_.data(), samples_, channels_, first, count, run_planes_);
  for (std::size_t p = 0; p < channels_; ++p) {
    const std::size_t length = plane_length(p);
    views_[p] = std::span<const float>(run_planes_[p].data(), first < length ? std::min(count, length - first) : 0);
  }
  return views_;
}

LazyFilePlanes::LazyFilePlanes(FileByteSource& source, std::size_t length, std::size_t channels, std::size_t width,
                               bool report, Decode decode)
    : source_(source),
      channels_(channels),
      width_(width),
      samples_(length / width),
      report_errors_(report),
      decode_(decode),
      run_planes_(channels),
      views_(channels) {}

LazyFilePlanes LazyFilePlanes::i16(FileByteSource& source, std::size_t length, std::size_t channels) {
  log_i16_conversion(channels);
  return LazyFilePlanes(source, length, channels, I16Format::kWidth, true, &deal_range<I16Format>);
}

LazyFilePlanes LazyFilePlanes::f32(FileByteSource& source, std::size_t length, std::size_t channels) {
  return LazyFilePlanes(source, length, channels, F32Format::kWidth, true, &deal_range<F32Format>);
}

std::size_t LazyFilePlanes::plane_length(std::size_t plane) const {
  return samples_ / channels_ + (plane < samples_ % channels_ ? 1 : 0);
}

std::span<const std::span<const float>> LazyFilePlanes::frames(std::size_t first, std::size_t count) {
  // Reads ahead this much at a time: large reads, and few of them.
  constexpr std::size_t kReadAhead = std::size_t{1} << 20;
  // The driver asks for consecutive ranges; the samples of this one follow those already read.
  const std::size_t begin = std::min(first * channels_, samples_);
  const std::size_t end = std::min((first + count) * channels_, samples_);
  const std::size_t bytes = (end - begin) * width_;
  if (begin != next_sample_) ended_ = true;  // not the next range: nothing sensible to read
  next_sample_ = end;

  if (ahead_end_ - ahead_begin_ < bytes) {
    // Keep what is left, then fill the rest of the buffer (at least this range) from the file.
    const std::size_t kept = ahead_end_ - ahead_begin_;
    const std::size_t capacity = std::max(kReadAhead, bytes);
    if (ahead_.size() < capacity) ahead_.resize(capacity);
    std::memmove(ahead_.data(), ahead_.data() + ahead_begin_, kept);
    ahead_begin_ = 0;
    ahead_end_ = kept;
    std::size_t filled = 0;
    const std::size_t wanted = std::min(ahead_.size(), samples_ * width_ - (next_sample_ * width_ - bytes)) - kept;
    if (!ended_ && wanted > 0) {
      const FileByteSource::Status status = source_.read_direct({ahead_.data() + kept, wanted}, filled);
      if (status != FileByteSource::Status::Complete) ended_ = true;
      if (status == FileByteSource::Status::Failed && report_errors_) {
        read_error_ = describe_os_error(source_.error_number());
      }
    }
    ahead_end_ = kept + filled;
    // Past the end of what the file gave, the range reads as silence.
    if (ahead_end_ < bytes) {
      std::fill(ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_end_),
                ahead_.begin() + static_cast<std::ptrdiff_t>(bytes), std::uint8_t{0});
      ahead_end_ = bytes;
    }
  }
  const std::uint8_t* range = ahead_.data() + ahead_begin_;
  ahead_begin_ += bytes;

  for (auto& plane : run_planes_) {
    if (plane.size() < count) plane.resize(count);
  }
  // The range starts on a frame, so its bytes decode as a signal of their own from frame 0.
  decode_(range, end - begin, channels_, 0, count, run_planes_);
  for (std::size_t p = 0; p < channels_; ++p) {
    const std::size_t length = plane_length(p);
    views_[p] = std::span<const float>(run_planes_[p].data(), first < length ? std::min(count, length - first) : 0);
  }
  return views_;
}

void LazyFilePlanes::release() {
  ChannelPlanes(channels_).swap(run_planes_);
  std::vector<std::uint8_t>().swap(ahead_);
}

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  // Below a few huge pages the advice would not pay for its system call.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void ByteStore::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::memcpy(next(bytes.size()).data(), bytes.data(), bytes.size());
  commit(bytes.size());
}

void RoomByteStore::place_room(std::uint8_t* data, std::size_t capacity) {
  room_ = data;
  capacity_ = capacity;
  size_ = 0;
}

std::span<std::uint8_t> RoomByteStore::next(std::size_t bytes) {
  // The driver never hands on more than the room it reserved; writing past it would corrupt
  // memory, so a broken promise ends the call instead.
  if (bytes > capacity_ - size_) throw std::length_error("result larger than its room");
  return {room_ + size_, bytes};
}

void RoomByteStore::commit(std::size_t bytes) {
  if (bytes > capacity_ - size_) throw std::length_error("result larger than its room");
  size_ += bytes;
}

bool OwnedByteStore::reserve(std::size_t bytes) {
  owned_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  place_room(owned_.get(), bytes);
  advise_huge_pages(owned_.get(), bytes);
  return true;
}

bool FloatSink::reserve(std::size_t samples) {
  samples_.reserve(samples);
  advise_huge_pages(samples_.data(), samples * sizeof(float));
  return true;
}

bool F32BytesSink::reserve(std::size_t samples) { return store_.reserve(samples * 4); }

bool I16BytesSink::reserve(std::size_t samples) { return store_.reserve(samples * 2); }

namespace {

// out[i * channels + ch] = planes[ch][first + i] for i below count.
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

// The piece interleaved into `scratch`, sized once to the largest piece.
std::span<const float> interleaved_piece(const ChannelPlanes& planes, std::size_t first, std::size_t count,
                                         std::vector<float>& scratch) {
  const std::size_t samples = count * planes.size();
  if (scratch.size() < samples) scratch.resize(samples);
  interleave(planes, first, count, scratch.data());
  return {scratch.data(), samples};
}

// to_i16_sample over a piece, into `out`. Written as selects the compiler turns into vector
// minimum, maximum and blend instructions: values at or past either end of the 16-bit range
// truncate to that end, so holding the product to [-32768, 32767] before the truncation gives
// the saturated value, and NaN is replaced by 0 first.
void encode_i16(std::span<const float> samples, std::uint8_t* out) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float product = samples[i] * 32767.0f;
    product = product == product ? product : 0.0f;
    product = product > 32767.0f ? 32767.0f : product;
    product = product < -32768.0f ? -32768.0f : product;
    const auto value = static_cast<std::int16_t>(product);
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

}  // namespace

void FloatSink::append(const ChannelPlanes& planes, std::size_t first, std::size_t count) {
  const std::size_t at = samples_.size();
  samples_.resize(at + count * planes.size());
  interleave(planes, first, count, samples_.data() + at);
}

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
    write_f32_bytes(interleaved, room.data());
  }
  store_.commit(samples * 4);
}

void I16BytesSink::append(const ChannelPlanes& planes, std::size_t first, std::size_t count) {
  std::optional<logging::MonotonicInstant> start;
  if (timed_) start = logging::MonotonicInstant::now();
  const std::span<const float> samples = interleaved_piece(planes, first, count, interleaved_);
  if (!samples.empty()) {
    encode_i16(samples, store_.next(samples.size() * 2).data());
    store_.commit(samples.size() * 2);
  }
  if (start) encoding_nanoseconds_ += start->nanoseconds_until(logging::MonotonicInstant::now());
}

}  // namespace ostrel::helpers
