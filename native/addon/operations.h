// The exported operations: reSampleAudioFile, reSampleBuffers and reSampleInt16Buffer as the
// native callbacks the host runs on the calling JavaScript thread, and the same operations as
// jobs for the promises API, run on the host's thread pool.
#pragma once

#include <node_api.h>

#include "binding/binding_error.h"

namespace ostrel {

napi_value re_sample_audio_file(napi_env env, napi_callback_info info);
napi_value re_sample_buffers(napi_env env, napi_callback_info info);
napi_value re_sample_int_16_buffer(napi_env env, napi_callback_info info);

// The promises API's native half, an object of four functions:
// - reSampleBuffers(args), reSampleInt16Buffer(args): the operation on the pool; a promise of
//   the result Buffer. The arguments are decoded at once and the input Buffer is held, not
//   copied, until the promise settles.
// - fileJob(args): a reSampleAudioFile call as a job (an external value), decoded at once;
// - advanceFileJob(job): runs the job on the pool as far as it goes without waiting for a
//   fifo's writer or reader; a promise of true once the call has ended (or its error), false
//   when it must be advanced again later.
binding::Result<napi_value> make_jobs(napi_env env);

}  // namespace ostrel
