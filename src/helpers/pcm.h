// Raw PCM (headerless, interleaved, little-endian I16 or F32) to ChannelPlanes and back.
//
// Decoders read their source once, front to back, and put each sample in the plane of its
// channel; data that ends inside a frame leaves the first planes one sample longer, and
// trailing bytes short of a whole sample are dropped. A channel count of 0 gives no planes.
// Planes are sized once from the source's length where it is known (a Buffer, a regular file)
// rather than grown sample by sample: the same planes, without the copies of regrowth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/helpers/channel_planes.h"

namespace ostrel::helpers {

// An open file read front to back through an 8192-byte buffer. Does not own the descriptor.
class FileByteSource {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  enum class Status { Complete, Ended, Failed };

  explicit FileByteSource(int fd);

  // Bytes read from the file and not consumed yet.
  std::span<const std::uint8_t> buffered() const { return {buffer_.get() + begin_, end_ - begin_}; }
  void consume(std::size_t count) { begin_ += count; }

  // Fills `out` completely, refilling the buffer with one read of up to kBufferSize bytes
  // whenever it runs empty; reads interrupted by a signal are repeated. Ended: the file ended
  // first. Failed: a read failed, with error_number() holding errno. What was taken before
  // either is consumed.
  Status read_exact(std::span<std::uint8_t> out);
  // As read_exact, but what the buffer does not hold is read straight into `out`, in reads as
  // large as what is left of it; `filled` tells how much of `out` was filled, also on Ended
  // and Failed. For large reads: fewer system calls and no copy through the buffer.
  Status read_direct(std::span<std::uint8_t> out, std::size_t& filled);

  int error_number() const { return error_number_; }
  // The file's length for a regular file, else 0: only ever room to reserve, never a limit.
  std::size_t size_hint() const;

 private:
  int fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  int error_number_ = 0;
};

struct FileDecode {
  ChannelPlanes planes;               // on failure, what was decoded before it
  std::optional<std::string> error;   // describe_os_error of the failed read
};

// I16: each value divided by 32767.0f, so 32767 is 1.0 and -32768 slightly below -1.0. Logs
// "i16_buffer_to_vecs conversion of <channels> channels" at debug level before reading.
ChannelPlanes i16_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels);
// A read that fails (other than by an interruption, which is repeated) is the decoding's
// failure, as for F32: never taken for the end of the data.
FileDecode i16_buffer_to_vecs(FileByteSource& source, std::size_t channels);

// F32: each sample's bit pattern as it is, NaN and infinities included.
ChannelPlanes f32_buffer_to_vecs(std::span<const std::uint8_t> bytes, std::size_t channels);
FileDecode f32_buffer_to_vecs(FileByteSource& source, std::size_t channels);

// The product s * 32767.0f (single precision) truncated toward zero, no rounding to nearest;
// saturated at the ends: a product of 32768 or more gives 32767, one of -32769 or less gives
// -32768, and NaN gives 0. Every product strictly inside (-32769, 32768) truncates into range.
std::int16_t to_i16_sample(float sample);

// 4 bytes per sample, each sample's bit pattern little-endian.
std::vector<std::uint8_t> f32_vec_to_bytes(std::span<const float> samples);

// 2 bytes per sample, to_i16_sample's value low byte first.
std::vector<std::uint8_t> i16_vec_to_bytes(std::span<const float> samples);

// A resampler's input, one plane per channel, handed out a run's frames at a time.
class PlaneSource {
 public:
  virtual ~PlaneSource() = default;
  virtual std::size_t plane_count() const = 0;
  virtual std::size_t plane_length(std::size_t plane) const = 0;
  // Frames [first, first + count) of every plane, each view cut at the end of its plane (so
  // possibly shorter, or empty). Valid until the next call.
  virtual std::span<const std::span<const float>> frames(std::size_t first, std::size_t count) = 0;
  // Frees what the planes hold; no call but plane_count and plane_length may follow.
  virtual void release() = 0;
};

// Planes decoded in advance.
class DecodedPlanes final : public PlaneSource {
 public:
  explicit DecodedPlanes(ChannelPlanes planes) : planes_(std::move(planes)), views_(planes_.size()) {}
  std::size_t plane_count() const override { return planes_.size(); }
  std::size_t plane_length(std::size_t plane) const override { return planes_[plane].size(); }
  std::span<const std::span<const float>> frames(std::size_t first, std::size_t count) override;
  void release() override { ChannelPlanes(planes_.size()).swap(planes_); }

 private:
  ChannelPlanes planes_;
  std::vector<std::span<const float>> views_;
};

// Raw interleaved bytes (a Buffer's, read in place) decoded as each run asks for them, into
// planes of one run's length that every run reuses: the same samples as i16_buffer_to_vecs or
// f32_buffer_to_vecs would give, without planes of the whole input. The bytes must outlive it.
class LazyDecodedPlanes final : public PlaneSource {
 public:
  static LazyDecodedPlanes i16(std::span<const std::uint8_t> bytes, std::size_t channels);
  static LazyDecodedPlanes f32(std::span<const std::uint8_t> bytes, std::size_t channels);

  std::size_t plane_count() const override { return channels_; }
  std::size_t plane_length(std::size_t plane) const override;
  std::span<const std::span<const float>> frames(std::size_t first, std::size_t count) override;
  void release() override { ChannelPlanes(channels_).swap(run_planes_); }

 private:
  using Decode = void (*)(const std::uint8_t* bytes, std::size_t samples, std::size_t channels, std::size_t first,
                          std::size_t count, ChannelPlanes& planes);
  LazyDecodedPlanes(std::span<const std::uint8_t> bytes, std::size_t channels, std::size_t width, Decode decode);

  std::span<const std::uint8_t> bytes_;
  std::size_t channels_;
  std::size_t samples_;  // whole samples in the bytes
  Decode decode_;
  ChannelPlanes run_planes_;
  std::vector<std::span<const float>> views_;
};

// A regular file of known length decoded as each run asks for its frames, read front to back
// through the file's buffer: the same planes as i16_buffer_to_vecs or f32_buffer_to_vecs give
// for that length, without planes of the whole input. It reads ahead in large reads of its own
// rather than 8192 bytes at a time. Should the file end early or a read fail, the missing
// samples read as silence and read_error() tells the failure.
class LazyFilePlanes final : public PlaneSource {
 public:
  static LazyFilePlanes i16(FileByteSource& source, std::size_t length, std::size_t channels);
  static LazyFilePlanes f32(FileByteSource& source, std::size_t length, std::size_t channels);

  std::size_t plane_count() const override { return channels_; }
  std::size_t plane_length(std::size_t plane) const override;
  std::span<const std::span<const float>> frames(std::size_t first, std::size_t count) override;
  void release() override;
  const std::optional<std::string>& read_error() const { return read_error_; }

 private:
  using Decode = void (*)(const std::uint8_t* bytes, std::size_t samples, std::size_t channels, std::size_t first,
                          std::size_t count, ChannelPlanes& planes);
  LazyFilePlanes(FileByteSource& source, std::size_t length, std::size_t channels, std::size_t width, bool report,
                 Decode decode);

  FileByteSource& source_;
  std::size_t channels_;
  std::size_t width_;
  std::size_t samples_;  // whole samples in the file's length
  std::size_t next_sample_ = 0;
  bool report_errors_;
  Decode decode_;
  std::optional<std::string> read_error_;
  // Bytes read ahead of the runs, [ahead_begin_, ahead_end_) not consumed yet: large reads,
  // each run decoded in place from here.
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_begin_ = 0;
  std::size_t ahead_end_ = 0;
  bool ended_ = false;
  ChannelPlanes run_planes_;
  std::vector<std::span<const float>> views_;
};

// Asks the kernel to back the whole pages of [data, data + bytes) with huge pages where it
// can, before they are first touched: a buffer of tens of megabytes then costs a few faults
// instead of thousands. Only advice; nothing changes where it is not followed.
void advise_huge_pages(void* data, std::size_t bytes);

// Where a byte sink puts its encoded result: room for the largest result, asked for once before
// the first piece, then filled from the front, each piece written in place.
class ByteStore {
 public:
  virtual ~ByteStore() = default;
  // Room for `bytes` bytes in all. False when it cannot be had; the store knows why.
  virtual bool reserve(std::size_t bytes) = 0;
  // Writable room for the next `bytes` bytes, which commit() then keeps; never more in all
  // than the room reserved.
  virtual std::span<std::uint8_t> next(std::size_t bytes) = 0;
  virtual void commit(std::size_t bytes) = 0;
  virtual std::size_t size() const = 0;

  void append(std::span<const std::uint8_t> bytes);
};

// A store over one block of room that its reserve() places: pieces are written from the front
// and never past the block's end.
class RoomByteStore : public ByteStore {
 public:
  std::span<std::uint8_t> next(std::size_t bytes) final;
  void commit(std::size_t bytes) final;
  std::size_t size() const final { return size_; }

 protected:
  void place_room(std::uint8_t* data, std::size_t capacity);
  std::uint8_t* room() const { return room_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::uint8_t* room_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The bytes in native memory of their own, for results that stay native (a file's contents):
// the room is allocated once and left unwritten until the pieces fill it.
class OwnedByteStore final : public RoomByteStore {
 public:
  bool reserve(std::size_t bytes) override;
  std::span<const std::uint8_t> bytes() const { return {room(), size()}; }

 private:
  std::unique_ptr<std::uint8_t[]> owned_;
};

// Receives an interleaved result in pieces, as a resampler produces it: frames
// [first, first + count) of every plane, appended frame by frame, channel by channel. So the
// result is interleaved and encoded in one pass over data still in the cache.
class InterleavedSink {
 public:
  virtual ~InterleavedSink() = default;
  // Room for this many samples in all, reserved once so that appending never moves the result.
  // False when the room cannot be had.
  virtual bool reserve(std::size_t samples) = 0;
  virtual void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) = 0;
};

// The samples as 32-bit floats: what the driver gives back.
class FloatSink final : public InterleavedSink {
 public:
  bool reserve(std::size_t samples) override;
  void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) override;
  std::vector<float> take() { return std::move(samples_); }

 private:
  std::vector<float> samples_;
};

// The samples encoded as f32_vec_to_bytes encodes them, into `store`.
class F32BytesSink final : public InterleavedSink {
 public:
  explicit F32BytesSink(ByteStore& store) : store_(store) {}
  bool reserve(std::size_t samples) override;
  void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) override;

 private:
  ByteStore& store_;
};

// The samples encoded as i16_vec_to_bytes encodes them, into `store`. With timed, the time spent encoding is summed up (two clock readings per piece).
class I16BytesSink final : public InterleavedSink {
 public:
  explicit I16BytesSink(ByteStore& store, bool timed = false) : store_(store), timed_(timed) {}
  bool reserve(std::size_t samples) override;
  void append(const ChannelPlanes& planes, std::size_t first, std::size_t count) override;
  std::size_t encoded_samples() const { return store_.size() / 2; }
  std::uint64_t encoding_nanoseconds() const { return encoding_nanoseconds_; }

 private:
  ByteStore& store_;
  bool timed_;
  std::uint64_t encoding_nanoseconds_ = 0;
  std::vector<float> interleaved_;  // one piece, reused
};

}  // namespace ostrel::helpers
