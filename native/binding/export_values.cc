/*
 * Builds JavaScript values through Node-API for the export table to set on the module. Each
 * function returns at its first failed call, handing the error back as a BindingError instead of
 * throwing it.
 */
#include "binding/export_values.h"

#include <utility>

#include "text/format.h"

namespace ostrel::binding {

Result<napi_value> make_data_type(napi_env env) {
  napi_value object = nullptr;
  if (auto error = check(napi_create_object(env, &object), "Failed to create napi object")) {
    return std::move(*error);
  }
  // These numbers repeat DataType in decode.h by hand. Change both together, or a script's
  // DataType.F32 would be decoded as another type.
  const std::pair<const char*, int> members[] = {{"I16", 0}, {"F32", 1}};
  for (const auto& [name, number] : members) {
    napi_value value = nullptr;
    if (auto error = check(napi_create_int32(env, number, &value),
                           "Failed to convert native type `i32` into napi value")) {
      return std::move(*error);
    }
    if (auto error = check(napi_set_named_property(env, object, name, value),
                           "Failed to defined enum `DataType`")) {
      return std::move(*error);
    }
  }
  return object;
}

Result<napi_value> make_function(napi_env env, std::string_view js_name, napi_callback callback,
                                 std::string_view native_name) {
  napi_value function = nullptr;
  // The length goes along with the pointer, so js_name needs no terminating NUL. The nullptr is
  // the callback's data pointer, unused here.
  if (auto error = check(napi_create_function(env, js_name.data(), js_name.size(), callback, nullptr, &function),
                         text::str_cat("Failed to register function `", native_name, "`"))) {
    return std::move(*error);
  }
  return function;
}

}  // namespace ostrel::binding
