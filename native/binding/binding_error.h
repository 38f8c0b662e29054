// The binding layer's error record and its way into JavaScript.
//
// A BindingError carries a host status (kept for codes 0 to 22, Unknown otherwise), a reason
// text and, when a host call threw and we caught the exception, a reference to that exception so
// that it can be rethrown unchanged. throw_binding_error turns it into a thrown Error whose
// `message` is the reason and whose `code` is the status name.
#pragma once

#include <node_api.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "binding/napi_reference.h"

namespace ostrel::binding {

enum class ErrorStatus : std::uint8_t {
  Ok = 0,
  InvalidArg,
  ObjectExpected,
  StringExpected,
  NameExpected,
  FunctionExpected,
  NumberExpected,
  BooleanExpected,
  ArrayExpected,
  GenericFailure,
  PendingException,
  Cancelled,
  EscapeCalledTwice,
  HandleScopeMismatch,
  CallbackScopeMismatch,
  QueueFull,
  Closing,
  BigintExpected,
  DateExpected,
  ArrayBufferExpected,
  DetachableArraybufferExpected,
  WouldDeadlock,
  NoExternalBuffersAllowed,
  Unknown,
};

inline constexpr std::array<std::string_view, 24> kErrorStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
    "Unknown",
};
static_assert(kErrorStatusNames.size() == static_cast<std::size_t>(ErrorStatus::Unknown) + 1);

ErrorStatus status_from_host(napi_status status);
std::string_view status_name(ErrorStatus status);

struct BindingError {
  ErrorStatus status = ErrorStatus::GenericFailure;
  std::string reason;
  std::optional<NapiReference> exception;

  static BindingError from_host(napi_status status, std::string reason) {
    return BindingError{status_from_host(status), std::move(reason), std::nullopt};
  }
};

// Throws the error into the environment and consumes it. A PendingException error throws
// nothing: the host already holds the exception of the failed call.
void throw_binding_error(napi_env env, BindingError error);

// The value throw_binding_error would throw, for rejecting a promise with it: an Error with
// `code` and `message`, or the very exception the error holds. A PendingException error gives
// the pending exception, which it takes from the host.
napi_value error_value(napi_env env, BindingError error);

// A value or the BindingError that stopped its making.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(BindingError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  T take_value() { return std::move(std::get<0>(state_)); }
  BindingError take_error() { return std::move(std::get<1>(state_)); }

 private:
  std::variant<T, BindingError> state_;
};

// Nothing, or the BindingError of a failed step.
using Status = std::optional<BindingError>;

// One check per host call: a non-ok status becomes a BindingError with the given reason.
inline Status check(napi_status status, std::string_view reason) {
  if (status == napi_ok) return std::nullopt;
  return BindingError::from_host(status, std::string(reason));
}

}  // namespace ostrel::binding
