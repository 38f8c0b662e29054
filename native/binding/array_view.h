// The bytes of any ArrayBufferView (a Buffer, a typed array, a DataView), for the calls that read
// or write a caller's memory in place during the call.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <span>

#include "binding/binding_error.h"

namespace ostrel::binding {

// The view's bytes, from its first to its last; empty for an empty or a detached view. A value
// that is no ArrayBufferView: InvalidArg "Failed to get ArrayBufferView pointer and length".
Result<std::span<std::uint8_t>> view_bytes(napi_env env, napi_value value);

}  // namespace ostrel::binding
