// Where an encoded result goes: room asked for once, for the largest result, then filled from
// the front, each piece written in place. RoomByteStore is such room over one block; the
// block's owner decides where it lives (native memory here, a host Buffer in the operations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ostrel::helpers {

// Asks the kernel to back the whole pages of [data, data + bytes) with huge pages where it
// can, before they are first touched: a buffer of tens of megabytes then costs a few faults
// instead of thousands. Only advice; nothing changes where it is not followed.
void advise_huge_pages(void* data, std::size_t bytes);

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

// The bytes in native memory of their own: the room is allocated once and left unwritten until
// the pieces fill it.
class OwnedByteStore final : public RoomByteStore {
 public:
  bool reserve(std::size_t bytes) override;
  std::span<const std::uint8_t> bytes() const { return {room(), size()}; }
  // The block and its length in bytes (the room may be longer than what was written).
  std::unique_ptr<std::uint8_t[]> release_room() { return std::move(owned_); }

 private:
  std::unique_ptr<std::uint8_t[]> owned_;
};

}  // namespace ostrel::helpers
