// Decoding raw PCM bytes into ChannelPlanes and encoding float samples back into bytes.
#include "src/helpers/pcm.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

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

template <class Format>
ChannelPlanes decode_bytes(std::span<const std::uint8_t> bytes, std::size_t channels) {
  PlaneFiller<Format> filler(channels);
  if (channels == 0) return filler.take();
  filler.append_run(bytes.first(bytes.size() - bytes.size() % Format::kWidth));
  return filler.take();
}

// Whole samples are decoded straight from the file buffer; only a sample split by the end of
// the buffer is gathered through read_exact, which refills it.
template <class Format>
FileByteSource::Status decode_file(FileByteSource& source, PlaneFiller<Format>& filler) {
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

ChannelPlanes i16_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels) {
  log_i16_conversion(channels);
  return decode_bytes<I16Format>(bytes, channels);
}

ChannelPlanes i16_buffer_to_vecs(FileByteSource& source, std::size_t channels) {
  log_i16_conversion(channels);
  PlaneFiller<I16Format> filler(channels);
  if (channels == 0) return filler.take();
  decode_file(source, filler);  // a failed read ends the data like the end of the file
  return filler.take();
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

std::optional<std::int16_t> to_i16_sample(float sample) {
  const float product = sample * 32767.0f;
  // Written so that NaN fails the test; inside the bounds truncation lands in int16 range.
  if (product > -32769.0f && product < 32768.0f) return static_cast<std::int16_t>(product);
  return std::nullopt;
}

std::vector<std::uint8_t> f32_vec_to_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  std::uint8_t* out = bytes.data();
  for (const float sample : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(sample);
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
    out[3] = static_cast<std::uint8_t>(bits >> 24);
    out += 4;
  }
  return bytes;
}

std::vector<std::uint8_t> i16_vec_to_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes;
  // Every sample kept is the common case; left-out samples only leave capacity unused.
  bytes.reserve(samples.size() * 2);
  for (const float sample : samples) {
    if (const std::optional<std::int16_t> value = to_i16_sample(sample)) {
      const auto bits = static_cast<std::uint16_t>(*value);
      bytes.push_back(static_cast<std::uint8_t>(bits));
      bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
  }
  return bytes;
}

}  // namespace ostrel::helpers
