// The byte stores: appending, the caller's room, owned room advised into huge pages where the
// system has madvise.
#include "pcm/byte_store.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <cstring>
#include <stdexcept>

namespace ostrel::helpers {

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

}  // namespace ostrel::helpers
