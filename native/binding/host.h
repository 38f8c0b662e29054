// The few host calls of the Buffer exchange whose failures Node rarely or never produces on its own.
//
// The add-on calls Node-API directly. The fault-injection build used by the tests
// (OSTREL_FAULT_INJECTION) routes these calls through host_faults.cc, which fails the ones named
// in OSTREL_TEST_HOST_FAULT, so that the fallback and error paths can be exercised from JavaScript.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

namespace ostrel::binding::host {

#ifdef OSTREL_FAULT_INJECTION

napi_status create_reference(napi_env env, napi_value value, std::uint32_t count, napi_ref* result);
napi_status reference_unref(napi_env env, napi_ref ref, std::uint32_t* result);
napi_status delete_reference(napi_env env, napi_ref ref);
napi_status create_buffer(napi_env env, std::size_t length, void** data, napi_value* result);
napi_status create_external_buffer(napi_env env, std::size_t length, void* data, napi_finalize finalize, void* hint,
                                   napi_value* result);

#else

inline napi_status create_reference(napi_env env, napi_value value, std::uint32_t count,
                                    napi_ref* result) {
  return napi_create_reference(env, value, count, result);
}
inline napi_status reference_unref(napi_env env, napi_ref ref, std::uint32_t* result) {
  return napi_reference_unref(env, ref, result);
}
inline napi_status delete_reference(napi_env env, napi_ref ref) {
  return napi_delete_reference(env, ref);
}
inline napi_status create_buffer(napi_env env, std::size_t length, void** data, napi_value* result) {
  return napi_create_buffer(env, length, data, result);
}
inline napi_status create_external_buffer(napi_env env, std::size_t length, void* data, napi_finalize finalize,
                                          void* hint, napi_value* result) {
  return napi_create_external_buffer(env, length, data, finalize, hint, result);
}

#endif

}  // namespace ostrel::binding::host
