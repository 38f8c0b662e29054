#include "binding/result_buffer.h"

#include <cstring>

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
  place_room(static_cast<std::uint8_t*>(data), bytes);
  // Untouched yet: a large result then costs a few huge-page faults instead of thousands.
  helpers::advise_huge_pages(data, bytes);
  return true;
}

Result<napi_value> ResultBuffer::to_js() const {
  napi_value result = nullptr;
  const std::size_t size = this->size();
  if (size == capacity() && buffer_ != nullptr) return buffer_;
  if (size == 0) {
    if (auto error = check(napi_create_buffer(env_, 0, nullptr, &result), "Failed to create napi buffer")) {
      return std::move(*error);
    }
    return result;
  }
  // A result shorter than its room (an input ending on a run boundary, left-out I16 samples):
  // the Buffer's first size bytes, as buffer.subarray(0, size) gives them, with no copy. The
  // rest is zeroed so that the memory behind the view holds nothing but the result.
  std::memset(room() + size, 0, capacity() - size);
  napi_value subarray = nullptr;
  napi_value bounds[2] = {nullptr, nullptr};
  napi_status status = napi_get_named_property(env_, buffer_, "subarray", &subarray);
  if (status == napi_ok) status = napi_create_uint32(env_, 0, &bounds[0]);
  if (status == napi_ok) status = napi_create_double(env_, static_cast<double>(size), &bounds[1]);
  if (status == napi_ok) status = napi_call_function(env_, buffer_, subarray, 2, bounds, &result);
  if (auto error = check(status, "Failed to create napi buffer")) return std::move(*error);
  return result;
}

}  // namespace ostrel::binding
