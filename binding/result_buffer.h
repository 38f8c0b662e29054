// ResultBuffer: the Buffer a Buffer operation gives back, allocated by the host and encoded into
// in place.
//
// Its memory belongs to the JavaScript heap, not to a native finalizer: a result that is dropped
// is freed by the next collection, also inside a loop that never yields to the event loop, and
// the next result can reuse those pages instead of faulting in fresh ones.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "binding/binding_error.h"
#include "src/helpers/pcm.h"

namespace ostrel::binding {

// Lives inside one callback: the Buffer is held by the callback's own handle.
class ResultBuffer final : public helpers::RoomByteStore {
 public:
  explicit ResultBuffer(napi_env env) : env_(env) {}

  // A Buffer of `bytes` bytes (none for 0). False when the host refuses it; error() says why.
  bool reserve(std::size_t bytes) override;

  // The host's refusal, after reserve gave false.
  Status take_error() { return std::move(error_); }

  // The result: the Buffer itself when it is filled to its end; else a Buffer over the bytes
  // written, a view of the first part of the room (an empty result is an ordinary empty Buffer).
  Result<napi_value> to_js() const;

 private:
  napi_env env_;
  napi_value buffer_ = nullptr;
  Status error_;
};

}  // namespace ostrel::binding
