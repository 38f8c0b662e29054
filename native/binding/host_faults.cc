// Fault injection for the test build of the add-on: each host call named in the comma-separated
// OSTREL_TEST_HOST_FAULT variable fails with the status the host would give.
#include <cstdlib>
#include <string_view>

#include "binding/host.h"

namespace ostrel::binding::host {
namespace {

bool fault_requested(std::string_view name) {
  const char* value = std::getenv("OSTREL_TEST_HOST_FAULT");
  if (value == nullptr) return false;
  std::string_view faults(value);
  while (!faults.empty()) {
    auto comma = faults.find(',');
    if (faults.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    faults.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

napi_status create_reference(napi_env env, napi_value value, std::uint32_t count, napi_ref* result) {
  if (fault_requested("create_reference")) return napi_generic_failure;
  return napi_create_reference(env, value, count, result);
}

napi_status reference_unref(napi_env env, napi_ref ref, std::uint32_t* result) {
  if (fault_requested("reference_unref")) return napi_generic_failure;
  return napi_reference_unref(env, ref, result);
}

napi_status delete_reference(napi_env env, napi_ref ref) {
  if (fault_requested("delete_reference")) {
    // The reference must not leak because of the injected failure.
    napi_delete_reference(env, ref);
    return napi_generic_failure;
  }
  return napi_delete_reference(env, ref);
}

napi_status create_buffer(napi_env env, std::size_t length, void** data, napi_value* result) {
  // As the host answers a Buffer it cannot allocate.
  if (fault_requested("create_buffer")) return napi_generic_failure;
  return napi_create_buffer(env, length, data, result);
}

napi_status create_external_buffer(napi_env env, std::size_t length, void* data, napi_finalize finalize, void* hint,
                                   napi_value* result) {
  // As a host that allows no Buffers over outside memory answers.
  if (fault_requested("external_buffer")) return napi_no_external_buffers_allowed;
  return napi_create_external_buffer(env, length, data, finalize, hint, result);
}

}  // namespace ostrel::binding::host
