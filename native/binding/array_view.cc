/*
 * Gives native code a span over a JavaScript view's own memory, with no copy. The kind of view is
 * asked first, since the host counts a typed array in elements and a DataView in bytes; a value
 * that is neither gets the same text as a failed host call.
 */
#include "binding/array_view.h"

namespace ostrel::binding {
namespace {

std::size_t element_size(napi_typedarray_type type) {
  switch (type) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array:
      return 1;
    case napi_int16_array:
    case napi_uint16_array:
      return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array:
      return 4;
    default:
      return 8;
  }
}

}  // namespace

Result<std::span<std::uint8_t>> view_bytes(napi_env env, napi_value value) {
  constexpr const char* kRefused = "Failed to get ArrayBufferView pointer and length";
  bool is_typed = false;
  bool is_data_view = false;
  if (auto error = check(napi_is_typedarray(env, value, &is_typed), kRefused)) return std::move(*error);
  if (!is_typed) {
    if (auto error = check(napi_is_dataview(env, value, &is_data_view), kRefused)) return std::move(*error);
  }
  void* data = nullptr;
  std::size_t bytes = 0;
  if (is_typed) {
    napi_typedarray_type type = napi_uint8_array;
    std::size_t length = 0;
    if (auto error = check(napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr), kRefused)) {
      return std::move(*error);
    }
    // The host's length is in elements here: an Int16Array of 5 elements gives 5 * 2 = 10 bytes.
    bytes = length * element_size(type);
  } else if (is_data_view) {
    if (auto error = check(napi_get_dataview_info(env, value, &bytes, &data, nullptr, nullptr), kRefused)) {
      return std::move(*error);
    }
  } else {
    return BindingError{ErrorStatus::InvalidArg, kRefused, std::nullopt};
  }
  // A null pointer and a zero length end in the same empty span, so a null pointer is not paired
  // with a length.
  if (data == nullptr || bytes == 0) return std::span<std::uint8_t>();
  return std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), bytes);
}

}  // namespace ostrel::binding
