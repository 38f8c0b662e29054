// The one guard of the add-on's native code: every Node-API callback and every step a pool
// thread runs goes through guarded(), so that nothing thrown in C++ crosses into the host or
// out of a pool thread; run_callback() adds the callback's one exit. Also the errors more than
// one callback raises in the same words.
#pragma once

#include <node_api.h>

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "binding/binding_error.h"

namespace ostrel {

inline constexpr const char* kZeroChannelsMessage = "Invalid channels provided: 0. channels must be > 0";

inline binding::BindingError failure(std::string message) {
  return binding::BindingError{binding::ErrorStatus::GenericFailure, std::move(message), std::nullopt};
}

inline binding::BindingError channels_error() {
  return binding::BindingError{binding::ErrorStatus::InvalidArg, kZeroChannelsMessage, std::nullopt};
}

// Runs a step, turning anything thrown into the error the caller receives.
template <class T, class Body>
binding::Result<T> guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failure("Out of memory");
  } catch (...) {
    return failure("Unexpected internal failure");
  }
}

// The one exit of every callback: the result on success; otherwise the error is thrown and the
// callback returns null.
template <class Body>
napi_value run_callback(napi_env env, Body&& body) {
  binding::Result<napi_value> result = guarded<napi_value>(std::forward<Body>(body));
  if (result.ok()) return result.value();
  binding::throw_binding_error(env, result.take_error());
  return nullptr;
}

}  // namespace ostrel
