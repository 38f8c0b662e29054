/*
 * Keeps a caller's Buffer alive through a reference while its bytes are read. buffer_from_js
 * creates the reference and passes it to a BufferHandle, which can be moved but not copied, so one
 * handle at a time has the duty of giving it back. Giving it back calls the host, so a handle that
 * holds a reference must end on the JavaScript thread.
 */
#include "binding/buffer_handle.h"

#include <utility>

#include "binding/binding_error.h"
#include "binding/host.h"

namespace ostrel::binding {

// The source is left with a null reference, so its destructor gives nothing back.
BufferHandle::BufferHandle(BufferHandle&& other) noexcept
    : env_(other.env_),
      ref_(std::exchange(other.ref_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

BufferHandle& BufferHandle::operator=(BufferHandle&& other) noexcept {
  if (this != &other) {
    // The reference held so far must go first, or overwriting ref_ would lose it. The self-move
    // test above keeps this from releasing the very reference being moved.
    release();
    env_ = other.env_;
    ref_ = std::exchange(other.ref_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

BufferHandle::~BufferHandle() { release(); }

// Takes over `ref`, which must come with a count of 1: release lowers it once and then deletes it.
BufferHandle BufferHandle::view(napi_env env, napi_ref ref, const std::uint8_t* data,
                                std::size_t length) {
  BufferHandle handle;
  handle.env_ = env;
  handle.ref_ = ref;
  handle.data_ = data;
  handle.length_ = length;
  return handle;
}

std::span<const std::uint8_t> BufferHandle::bytes() const {
  if (data_ == nullptr || length_ == 0) return {};
  return {data_, length_};
}

void BufferHandle::release() {
  if (ref_ != nullptr) {
    // Cleared before the host calls, so a second release finds nothing to do.
    napi_ref ref = std::exchange(ref_, nullptr);
    std::uint32_t count = 0;
    if (auto error = check(host::reference_unref(env_, ref, &count),
                           "Failed to unref Buffer reference in drop")) {
      throw_binding_error(env_, std::move(*error));
    }
    if (auto error = check(host::delete_reference(env_, ref),
                           "Failed to delete Buffer reference in drop")) {
      throw_binding_error(env_, std::move(*error));
    }
  }
  data_ = nullptr;
  length_ = 0;
}

Result<BufferHandle> buffer_from_js(napi_env env, napi_value value) {
  napi_ref ref = nullptr;
  if (auto error = check(host::create_reference(env, value, 1, &ref),
                         "Failed to create reference from Buffer")) {
    return std::move(*error);
  }
  // Node 18 aborts the process inside napi_get_buffer_info for a value that is no Buffer (nor
  // other typed array view), where later versions refuse it with napi_invalid_arg; asking first
  // gives that refusal on every version.
  bool is_buffer = false;
  napi_status status = napi_is_buffer(env, value, &is_buffer);
  if (status == napi_ok && !is_buffer) status = napi_invalid_arg;
  void* data = nullptr;
  std::size_t length = 0;
  if (status == napi_ok) status = napi_get_buffer_info(env, value, &data, &length);
  if (auto error = check(status, "Failed to get Buffer pointer and length")) {
    // No handle owns the reference yet, so it is deleted by hand.
    napi_delete_reference(env, ref);
    return std::move(*error);
  }
  return BufferHandle::view(env, ref, static_cast<const std::uint8_t*>(data), length);
}

void release_buffer_handle(BufferHandle handle) {
  BufferHandle released = std::move(handle);
}  // `released` gives its reference up here

}  // namespace ostrel::binding
