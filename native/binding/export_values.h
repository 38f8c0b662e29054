// The kinds of values the module exports: the DataType enum object and native functions.
#pragma once

#include <node_api.h>

#include <string_view>

#include "binding/binding_error.h"

namespace ostrel::binding {

// { I16: 0, F32: 1 }.
Result<napi_value> make_data_type(napi_env env);

// A function whose `name` is js_name; native_name is how a failure to make it names it.
Result<napi_value> make_function(napi_env env, std::string_view js_name, napi_callback callback,
                                 std::string_view native_name);

}  // namespace ostrel::binding
