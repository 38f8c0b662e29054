// Reading a caller's Buffer in place.
//
// A BufferHandle is a read-only view of a caller's Buffer, kept alive by a reference while native
// code reads it. (Results go the other way through ResultBuffer, result_buffer.h.)
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <span>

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
  // Gives the reference back (failures are thrown into the environment).
  ~BufferHandle();

  static BufferHandle view(napi_env env, napi_ref ref, const std::uint8_t* data, std::size_t length);

  const std::uint8_t* data() const { return data_; }
  std::size_t length() const { return length_; }
  // The bytes to read; empty for an empty view, whose data is never touched.
  std::span<const std::uint8_t> bytes() const;

 private:
  void release();

  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
};

// A view of the Buffer `value` (neither undefined nor null), or the host's refusal.
Result<BufferHandle> buffer_from_js(napi_env env, napi_value value);

// Gives a view's reference up (unref to 0, then delete).
void release_buffer_handle(BufferHandle handle);

}  // namespace ostrel::binding
