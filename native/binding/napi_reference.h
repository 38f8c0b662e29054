// A move-only owner of a Node-API reference: the reference is deleted exactly once, when the
// owner is destroyed, unless it was given up with release().
#pragma once

#include <node_api.h>

#include <utility>

namespace ostrel::binding {

class NapiReference {
 public:
  NapiReference() = default;
  NapiReference(napi_env env, napi_ref ref) : env_(env), ref_(ref) {}
  NapiReference(const NapiReference&) = delete;
  NapiReference& operator=(const NapiReference&) = delete;
  NapiReference(NapiReference&& other) noexcept
      : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
  NapiReference& operator=(NapiReference&& other) noexcept {
    if (this != &other) {
      reset();
      env_ = other.env_;
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  ~NapiReference() { reset(); }

  napi_env env() const { return env_; }
  napi_ref get() const { return ref_; }
  napi_ref release() { return std::exchange(ref_, nullptr); }
  // Deletes the reference now (on the thread of its environment).
  void reset() {
    if (ref_ != nullptr) napi_delete_reference(env_, std::exchange(ref_, nullptr));
  }

 private:
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

}  // namespace ostrel::binding
