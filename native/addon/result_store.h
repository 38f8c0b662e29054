// ResultBufferStore: a Buffer operation's result encoded straight into a Buffer of the
// JavaScript heap (native/binding/result_buffer.h), for the calls that run on the JavaScript thread.
#pragma once

#include <node_api.h>

#include <cstddef>

#include "binding/binding_error.h"
#include "pcm/byte_store.h"

namespace ostrel {

// Lives inside one callback: the Buffer is held by the callback's own handle.
class ResultBufferStore final : public helpers::RoomByteStore {
 public:
  explicit ResultBufferStore(napi_env env) : env_(env) {}

  // A Buffer of `bytes` bytes (none for 0). False when the host refuses it; take_error() says why.
  bool reserve(std::size_t bytes) override;
  binding::Status take_error() { return std::move(error_); }

  // The result: the Buffer itself when it is filled to its end; else a view of its first part
  // (the rest zeroed, so the memory behind the view holds nothing but the result); an empty
  // result is an ordinary empty Buffer.
  binding::Result<napi_value> to_js();

 private:
  napi_env env_;
  napi_value buffer_ = nullptr;
  binding::Status error_;
};

}  // namespace ostrel
