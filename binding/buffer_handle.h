// Buffer exchange with JavaScript, without copies in either direction.
//
// A BufferHandle is either a read-only view of a caller's Buffer, kept alive by a reference while
// native code reads it, or owned bytes that are to become a result Buffer. Owned bytes are freed
// exactly once: by the handle's destruction, or, once the host accepted them as an external
// Buffer, by that Buffer's finalizer.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::binding {

template <class T>
class Result;

class BufferHandle {
 public:
  BufferHandle() = default;
  BufferHandle(const BufferHandle&) = delete;
  BufferHandle& operator=(const BufferHandle&) = delete;
  BufferHandle(BufferHandle&& other) noexcept;
  BufferHandle& operator=(BufferHandle&& other) noexcept;
  // A view gives its reference back (failures are thrown into the environment); owned bytes
  // are freed.
  ~BufferHandle();

  static BufferHandle view(napi_env env, napi_ref ref, const std::uint8_t* data, std::size_t length);
  static BufferHandle owned(std::vector<std::uint8_t> bytes);

  bool is_view() const { return ref_ != nullptr; }
  const std::uint8_t* data() const { return data_; }
  std::size_t length() const { return length_; }
  std::size_t capacity() const { return is_view() ? length_ : bytes_.capacity(); }
  // The bytes to read; empty for an empty view, whose data is never touched.
  std::span<const std::uint8_t> bytes() const;

 private:
  void release();

  // View
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  // Owned bytes
  std::vector<std::uint8_t> bytes_;
};

// A view of the Buffer `value` (neither undefined nor null), or the host's refusal.
Result<BufferHandle> buffer_from_js(napi_env env, napi_value value);

// Gives a view's reference up (unref to 0, then delete), or frees owned bytes.
void release_buffer_handle(BufferHandle handle);

BufferHandle buffer_from_bytes(std::vector<std::uint8_t> bytes);

// A new Buffer over the owned bytes themselves; a copy only where the host refuses external
// Buffers; an ordinary empty Buffer for no bytes.
Result<napi_value> buffer_to_js(napi_env env, BufferHandle handle);

}  // namespace ostrel::binding
