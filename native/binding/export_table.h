// The process-wide table of the module's exports, filled at load and then only read.
#pragma once

#include <node_api.h>

#include <string>

#include "binding/binding_error.h"

namespace ostrel::binding {

using ExportRoutine = Result<napi_value> (*)(napi_env env);

struct ExportEntry {
  std::string js_name;  // c_str() gives the NUL-terminated name the host wants
  ExportRoutine register_value = nullptr;
};

// Appends one entry under the table's write lock. Only the load-time constructors call it.
void register_export(std::string js_name, ExportRoutine routine);

// Runs every entry's routine for `env` in table order and sets the values on `exports`. Each
// failure is thrown into the environment and registration goes on with the next entry.
void register_exports(napi_env env, napi_value exports);

}  // namespace ostrel::binding
