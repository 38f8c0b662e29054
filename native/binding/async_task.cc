/*
 * Runs a task on the host's pool and settles its promise afterwards. One QueuedTask record goes
 * through the whole path as a raw pointer: queue_task fills it, execute_task uses it on a pool
 * thread, and complete_task settles the promise and frees it on the JavaScript thread.
 */
#include "binding/async_task.h"

#include <cstring>
#include <utility>

namespace ostrel::binding {
namespace {

struct QueuedTask {
  std::unique_ptr<AsyncTask> task;
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
};

void execute_task(napi_env, void* data) { static_cast<QueuedTask*>(data)->task->execute(); }

void complete_task(napi_env env, napi_status status, void* data) {
  // Takes back the ownership that queue_task released, so the record is freed when this returns.
  std::unique_ptr<QueuedTask> queued(static_cast<QueuedTask*>(data));
  // A task whose work did not complete is not asked to settle; its promise is rejected.
  Result<napi_value> outcome = status == napi_ok ? queued->task->settle(env)
                                                 : Result<napi_value>(BindingError::from_host(status, "Cancelled"));
  if (outcome.ok()) {
    napi_resolve_deferred(env, queued->deferred, outcome.value());
  } else {
    napi_reject_deferred(env, queued->deferred, error_value(env, outcome.take_error()));
  }
  queued->task.reset();
  napi_delete_async_work(env, queued->work);
}

}  // namespace

Result<napi_value> queue_task(napi_env env, std::unique_ptr<AsyncTask> task, const char* name) {
  auto queued = std::make_unique<QueuedTask>();
  queued->task = std::move(task);
  napi_value promise = nullptr;
  if (auto error = check(napi_create_promise(env, &queued->deferred, &promise), "Failed to create a promise")) {
    return std::move(*error);
  }
  napi_value resource_name = nullptr;
  napi_status status = napi_create_string_utf8(env, name, std::strlen(name), &resource_name);
  if (status == napi_ok) {
    status = napi_create_async_work(env, nullptr, resource_name, execute_task, complete_task, queued.get(),
                                    &queued->work);
  }
  if (status == napi_ok) status = napi_queue_async_work(env, queued->work);
  if (status != napi_ok) {
    // The work is still null when making the name or the work itself failed.
    if (queued->work != nullptr) napi_delete_async_work(env, queued->work);
    // The promise is dropped unsettled; the caller gets the error instead.
    return BindingError::from_host(status, "Failed to queue native work");
  }
  // Only a queued record is let go. complete_task runs on this same thread, so it cannot run
  // before this line.
  queued.release();
  return promise;
}

}  // namespace ostrel::binding
