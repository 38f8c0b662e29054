#include "binding/export_table.h"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "text/format.h"

namespace ostrel::binding {
namespace {

struct ExportTable {
  std::shared_mutex lock;
  std::vector<ExportEntry> entries;
};

// Built on first use: the load-time constructors may run before this file's own statics.
ExportTable& export_table() {
  static ExportTable table;
  return table;
}

}  // namespace

void register_export(std::string js_name, ExportRoutine routine) {
  auto& table = export_table();
  std::unique_lock guard(table.lock);
  table.entries.push_back(ExportEntry{std::move(js_name), routine});
}

void register_exports(napi_env env, napi_value exports) {
  auto& table = export_table();
  // Environments (the main thread and workers) may register at the same time.
  std::shared_lock guard(table.lock);
  for (const auto& entry : table.entries) {
    auto value = entry.register_value(env);
    if (!value.ok()) {
      throw_binding_error(env, value.take_error());
      continue;
    }
    if (auto error = check(napi_set_named_property(env, exports, entry.js_name.c_str(), value.value()),
                           text::str_cat("Failed to register export `", entry.js_name, "`"))) {
      throw_binding_error(env, std::move(*error));
    }
  }
}

}  // namespace ostrel::binding
