// NativeResampler, the class under the public streaming Resampler (lib/resampler.js):
// new NativeResampler(options), process(input, output), flush(output), maxOutputBytes(bytes)
// (a bound that holds wherever the stream is), neededOutputBytes(bytes) (the room the next call
// needs), reset() and the frameBytes getter. Inputs and outputs are any ArrayBufferView; output room is
// the caller's to size (maxOutputBytes).
#pragma once

#include <node_api.h>

#include "binding/binding_error.h"

namespace ostrel {

binding::Result<napi_value> make_resampler_class(napi_env env);

}  // namespace ostrel
