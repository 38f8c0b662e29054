#include "addon/result_store.h"

#include <cstring>

#include "binding/result_buffer.h"

namespace ostrel {

bool ResultBufferStore::reserve(std::size_t bytes) {
  if (bytes == 0) return true;
  auto created = binding::create_host_buffer(env_, bytes);
  if (!created.ok()) {
    error_ = created.take_error();
    return false;
  }
  buffer_ = created.value().value;
  place_room(created.value().data, bytes);
  // Untouched yet: a large result then costs a few huge-page faults instead of thousands.
  helpers::advise_huge_pages(created.value().data, bytes);
  return true;
}

binding::Result<napi_value> ResultBufferStore::to_js() {
  const std::size_t size = this->size();
  if (buffer_ != nullptr && size == capacity()) return buffer_;
  if (size == 0) return binding::empty_buffer(env_);
  // A result shorter than its room: an input ending on a run boundary.
  std::memset(room() + size, 0, capacity() - size);
  return binding::buffer_prefix(env_, buffer_, size);
}

}  // namespace ostrel
