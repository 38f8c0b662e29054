// The module's one exported symbol. What it registers is in the export table, which the
// operations' load-time registration fills before the host calls this.
#include <node_api.h>

#include "binding/export_table.h"

// NAPI_MODULE_EXPORT: default visibility on ELF, __declspec(dllexport) on Windows.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  ostrel::binding::register_exports(env, exports);
  return exports;
}
