/*
 * Creates result Buffers in two ways: memory the host allocates and native code then fills, or
 * native memory handed over to a Buffer. In the second case ownership passes in at the call, so
 * each path out either leaves the bytes to the finalizer or frees them itself.
 */
#include "binding/result_buffer.h"

#include "binding/host.h"

namespace ostrel::binding {

Result<HostBuffer> create_host_buffer(napi_env env, std::size_t bytes) {
  HostBuffer buffer;
  void* data = nullptr;
  if (auto error = check(host::create_buffer(env, bytes, &data, &buffer.value), "Failed to create napi buffer")) {
    return std::move(*error);
  }
  buffer.data = static_cast<std::uint8_t*>(data);
  return buffer;
}

// Each step runs only while status is still napi_ok, so the single check at the end reports the
// first failure.
Result<napi_value> buffer_prefix(napi_env env, napi_value buffer, std::size_t length) {
  napi_value result = nullptr;
  napi_value subarray = nullptr;
  napi_value bounds[2] = {nullptr, nullptr};
  napi_status status = napi_get_named_property(env, buffer, "subarray", &subarray);
  if (status == napi_ok) status = napi_create_uint32(env, 0, &bounds[0]);
  // A double holds lengths beyond 32 bits: 4294967296 would wrap to 0 as a uint32.
  if (status == napi_ok) status = napi_create_double(env, static_cast<double>(length), &bounds[1]);
  if (status == napi_ok) status = napi_call_function(env, buffer, subarray, 2, bounds, &result);
  if (auto error = check(status, "Failed to create napi buffer")) return std::move(*error);
  return result;
}

Result<napi_value> empty_buffer(napi_env env) {
  napi_value result = nullptr;
  // Calls Node-API directly, so the injected create_buffer fault does not reach it.
  if (auto error = check(napi_create_buffer(env, 0, nullptr, &result), "Failed to create napi buffer")) {
    return std::move(*error);
  }
  return result;
}

namespace {

// The finalizer gets a single hint pointer, so the bytes and their free function travel together
// in this record.
struct NativeBytes {
  std::uint8_t* data;
  void (*free)(std::uint8_t* data);
};

void finalize_native(napi_env, void*, void* hint) {
  auto* bytes = static_cast<NativeBytes*>(hint);
  bytes->free(bytes->data);
  delete bytes;
}

}  // namespace

Result<napi_value> buffer_over_native(napi_env env, std::uint8_t* data, std::size_t length,
                                      void (*free)(std::uint8_t* data)) {
  // With nothing to wrap, the memory is released at once; the caller has given it up here too.
  if (length == 0) {
    free(data);
    return empty_buffer(env);
  }
  auto* hint = new NativeBytes{data, free};
  napi_value result = nullptr;
  napi_status status = host::create_external_buffer(env, length, data, finalize_native, hint, &result);
  // From here the finalizer owns both the bytes and the hint.
  if (status == napi_ok) return result;
  // The host calls no finalizer for a Buffer it did not make.
  delete hint;
  if (status == napi_no_external_buffers_allowed) {
    // The copy has to come before free(data) below, which runs whether or not the copy succeeded.
    status = napi_create_buffer_copy(env, length, data, nullptr, &result);
  }
  free(data);
  if (auto error = check(status, "Failed to create napi buffer")) return std::move(*error);
  return result;
}

}  // namespace ostrel::binding
