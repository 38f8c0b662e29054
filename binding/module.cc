// Module registration: the load-time set-up and the one exported symbol.
#include <node_api.h>

#include <utility>

#include "binding/binding_error.h"
#include "binding/export_table.h"
#include "logging/format.h"
#include "logging/log.h"
#include "src/lib/operations.h"

namespace ostrel::binding {
namespace {

Result<napi_value> register_data_type(napi_env env) {
  napi_value object = nullptr;
  if (auto error = check(napi_create_object(env, &object), "Failed to create napi object")) {
    return std::move(*error);
  }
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

// The function's `name` is its export name; `native_name` is how failures name it.
Result<napi_value> make_function(napi_env env, std::string_view js_name, napi_callback callback,
                                 std::string_view native_name) {
  napi_value function = nullptr;
  if (auto error = check(napi_create_function(env, js_name.data(), js_name.size(), callback, nullptr, &function),
                         logging::str_cat("Failed to register function `", native_name, "`"))) {
    return std::move(*error);
  }
  return function;
}

Result<napi_value> register_re_sample_audio_file(napi_env env) {
  return make_function(env, "reSampleAudioFile", re_sample_audio_file, "re_sample_audio_file");
}
Result<napi_value> register_re_sample_buffers(napi_env env) {
  return make_function(env, "reSampleBuffers", re_sample_buffers, "re_sample_buffers");
}
Result<napi_value> register_re_sample_int_16_buffer(napi_env env) {
  return make_function(env, "reSampleInt16Buffer", re_sample_int_16_buffer, "re_sample_int_16_buffer");
}

// The load-time constructors, in their order: the logger first, so that nothing can log before
// it exists, then the four exports in the order they appear on `exports`.
[[maybe_unused]] const bool module_loaded = [] {
  logging::setup_logging();
  register_export("DataType", register_data_type);
  register_export("reSampleAudioFile", register_re_sample_audio_file);
  register_export("reSampleBuffers", register_re_sample_buffers);
  register_export("reSampleInt16Buffer", register_re_sample_int_16_buffer);
  return true;
}();

}  // namespace
}  // namespace ostrel::binding

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                                    napi_value exports) {
  ostrel::binding::register_exports(env, exports);
  return exports;
}
