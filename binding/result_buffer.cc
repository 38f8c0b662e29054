#include "binding/result_buffer.h"

#include <cstring>
#include <stdexcept>

#include "binding/host.h"

namespace ostrel::binding {

bool ResultBuffer::reserve(std::size_t bytes) {
  if (bytes == 0) return true;
  void* data = nullptr;
  if (auto error = check(host::create_buffer(env_, bytes, &data, &buffer_), "Failed to create napi buffer")) {
    buffer_ = nullptr;
    error_ = std::move(error);
    return false;
  }
  data_ = static_cast<std::uint8_t*>(data);
  capacity_ = bytes;
  // Untouched yet: a large result then costs a few huge-page faults instead of thousands.
  helpers::advise_huge_pages(data_, bytes);
  return true;
}

std::span<std::uint8_t> ResultBuffer::next(std::size_t bytes) {
  // The driver never hands on more than the room it reserved; writing past it would corrupt
  // the heap, so a broken promise ends the call instead.
  if (bytes > capacity_ - size_) throw std::length_error("result larger than its room");
  return {data_ + size_, bytes};
}

void ResultBuffer::commit(std::size_t bytes) {
  if (bytes > capacity_ - size_) throw std::length_error("result larger than its room");
  size_ += bytes;
}

Result<napi_value> ResultBuffer::to_js() const {
  napi_value result = nullptr;
  if (size_ == capacity_ && buffer_ != nullptr) return buffer_;
  if (size_ == 0) {
    if (auto error = check(napi_create_buffer(env_, 0, nullptr, &result), "Failed to create napi buffer")) {
      return std::move(*error);
    }
    return result;
  }
  // A result shorter than its room (an input ending on a run boundary, left-out I16 samples):
  // the Buffer's first size_ bytes, as buffer.subarray(0, size_) gives them, with no copy. The
  // rest is zeroed so that the memory behind the view holds nothing but the result.
  std::memset(data_ + size_, 0, capacity_ - size_);
  napi_value subarray = nullptr;
  napi_value bounds[2] = {nullptr, nullptr};
  napi_status status = napi_get_named_property(env_, buffer_, "subarray", &subarray);
  if (status == napi_ok) status = napi_create_uint32(env_, 0, &bounds[0]);
  if (status == napi_ok) status = napi_create_double(env_, static_cast<double>(size_), &bounds[1]);
  if (status == napi_ok) status = napi_call_function(env_, buffer_, subarray, 2, bounds, &result);
  if (auto error = check(status, "Failed to create napi buffer")) return std::move(*error);
  return result;
}

}  // namespace ostrel::binding
