// AsyncTask: native work run on the host's thread pool (Node-API async work, the pool that
// file system calls use too), which settles a promise back on the JavaScript thread. The
// calling thread only queues it; nothing of the task touches the host off that thread.
#pragma once

#include <node_api.h>

#include <memory>

#include "binding/binding_error.h"

namespace ostrel::binding {

class AsyncTask {
 public:
  virtual ~AsyncTask() = default;
  // On a pool thread: the work itself. No Node-API call may happen here.
  virtual void execute() = 0;
  // Back on the JavaScript thread: the value the promise resolves with, or the error it is
  // rejected with. Releases what the task holds of the host (references) before it is freed.
  virtual Result<napi_value> settle(napi_env env) = 0;
};

// Queues the task, which the queue owns from then on and frees once settled, and gives its
// promise. A task that cannot be queued is freed at once and its error returned.
Result<napi_value> queue_task(napi_env env, std::unique_ptr<AsyncTask> task, const char* name);

}  // namespace ostrel::binding
