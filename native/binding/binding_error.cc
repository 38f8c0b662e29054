/*
 * Maps host statuses to the binding's own and turns a BindingError into a JavaScript value, thrown
 * or returned. Both ways test the same cases in the same order: an exception still pending in the
 * host, one held by reference, and else a new Error.
 */
#include "binding/binding_error.h"

namespace ostrel::binding {

// Codes keep their number, so 1 becomes InvalidArg; a negative code, or one of 23 and above,
// becomes Unknown.
ErrorStatus status_from_host(napi_status status) {
  auto code = static_cast<int>(status);
  if (code < 0 || code >= static_cast<int>(ErrorStatus::Unknown)) return ErrorStatus::Unknown;
  return static_cast<ErrorStatus>(code);
}

std::string_view status_name(ErrorStatus status) {
  return kErrorStatusNames[static_cast<std::size_t>(status)];
}

void throw_binding_error(napi_env env, BindingError error) {
  if (error.status == ErrorStatus::PendingException) return;

  if (error.exception) {
    // Rethrow the very exception a host call threw, not a copy of its text.
    napi_value exception = nullptr;
    // The value is fetched before the reference is dropped; after that the local handle keeps it
    // alive.
    napi_get_reference_value(env, error.exception->get(), &exception);
    error.exception.reset();
    napi_throw(env, exception);
    return;
  }

  // The host's answers are ignored here: there is no further place to report them.
  auto name = status_name(error.status);
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value js_error = nullptr;
  napi_create_string_utf8(env, name.data(), name.size(), &code);
  napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message);
  napi_create_error(env, code, message, &js_error);
  napi_throw(env, js_error);
}

napi_value error_value(napi_env env, BindingError error) {
  napi_value value = nullptr;
  if (error.status == ErrorStatus::PendingException) {
    // Clearing is needed as well as reading: with an exception still pending, the host would
    // refuse to reject the promise.
    napi_get_and_clear_last_exception(env, &value);
    return value;
  }
  if (error.exception) {
    napi_get_reference_value(env, error.exception->get(), &value);
    error.exception.reset();
    return value;
  }
  auto name = status_name(error.status);
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_create_string_utf8(env, name.data(), name.size(), &code);
  napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message);
  napi_create_error(env, code, message, &value);
  return value;
}

}  // namespace ostrel::binding
