// Result Buffers: allocated by the host, so that their memory belongs to the JavaScript heap,
// and filled in place by native code. A result that is dropped is freed by the next collection,
// also inside a loop that never yields to the event loop, and the next result can reuse its
// pages instead of faulting in fresh ones.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "binding/binding_error.h"

namespace ostrel::binding {

struct HostBuffer {
  napi_value value = nullptr;
  std::uint8_t* data = nullptr;
};

// A new Buffer of `bytes` bytes, left as the host made it (zeroed or not); none for 0. Its
// value is held by the calling callback's handle scope. "Failed to create napi buffer".
Result<HostBuffer> create_host_buffer(napi_env env, std::size_t bytes);

// buffer.subarray(0, length): the first length bytes, no copy.
Result<napi_value> buffer_prefix(napi_env env, napi_value buffer, std::size_t length);

// An empty Buffer.
Result<napi_value> empty_buffer(napi_env env);

// A Buffer over native memory that it owns from then on: `free` runs with `data` when the
// Buffer is collected. Where the host allows no such Buffers the bytes are copied into an
// ordinary one and freed at once. On failure the memory is freed too.
Result<napi_value> buffer_over_native(napi_env env, std::uint8_t* data, std::size_t length,
                                      void (*free)(std::uint8_t* data));

}  // namespace ostrel::binding
