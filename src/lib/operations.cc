#include "src/lib/operations.h"

#include <new>
#include <utility>

#include "binding/binding_error.h"
#include "binding/buffer_handle.h"
#include "binding/decode.h"

namespace ostrel {

using binding::BindingError;
using binding::ErrorStatus;
using binding::Result;

namespace {

BindingError channels_error() {
  return BindingError{ErrorStatus::InvalidArg, "Invalid channels provided: 0. channels must be > 0",
                      std::nullopt};
}

// The one exit of every callback: the result on success; otherwise the error is thrown and the
// callback returns null. Nothing thrown in C++ may cross into the host.
template <class Body>
napi_value run_callback(napi_env env, Body&& body) {
  std::optional<BindingError> failure;
  try {
    Result<napi_value> result = body();
    if (result.ok()) return result.value();
    failure = result.take_error();
  } catch (const std::bad_alloc&) {
    failure = BindingError{ErrorStatus::GenericFailure, "Out of memory", std::nullopt};
  } catch (...) {
    failure = BindingError{ErrorStatus::GenericFailure, "Unexpected internal failure", std::nullopt};
  }
  binding::throw_binding_error(env, std::move(*failure));
  return nullptr;
}

Result<napi_value> undefined_value(napi_env env) {
  napi_value value = nullptr;
  if (auto error = binding::check(napi_get_undefined(env, &value), "Failed to create napi undefined value")) {
    return std::move(*error);
  }
  return value;
}

}  // namespace

napi_value re_sample_audio_file(napi_env env, napi_callback_info info) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto argument = binding::first_argument(env, info);
    if (!argument.ok()) return argument.take_error();
    auto args = binding::decode_file_args(env, argument.value());
    if (!args.ok()) return args.take_error();
    if (args.value().args_audio_to_resample.channels == 0) return channels_error();
    return undefined_value(env);
  });
}

napi_value re_sample_buffers(napi_env env, napi_callback_info info) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto argument = binding::first_argument(env, info);
    if (!argument.ok()) return argument.take_error();
    auto args = binding::decode_buffer_args(env, argument.value());
    if (!args.ok()) return args.take_error();
    if (args.value().args_audio_to_resample.channels == 0) return channels_error();
    binding::release_buffer_handle(std::move(args.value().input_buffer));
    return binding::buffer_to_js(env, binding::buffer_from_bytes({}));
  });
}

napi_value re_sample_int_16_buffer(napi_env env, napi_callback_info info) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto argument = binding::first_argument(env, info);
    if (!argument.ok()) return argument.take_error();
    auto args = binding::decode_int16_buffer_args(env, argument.value());
    if (!args.ok()) return args.take_error();
    if (args.value().args_audio_to_resample.channels == 0) return channels_error();
    binding::release_buffer_handle(std::move(args.value().input_int16_buffer));
    return binding::buffer_to_js(env, binding::buffer_from_bytes({}));
  });
}

}  // namespace ostrel
