// The module's load-time set-up: the logger first, so that nothing can log before it exists,
// then the exports in the order they appear on `exports`. `jobs`, the promises API's native half
// (operations.h), and NativeResampler, the streaming class's (resampler_class.h), are the
// package's JavaScript's own, which hands out what it builds on them.
#include "binding/export_table.h"
#include "binding/export_values.h"
#include "logging/log.h"
#include "addon/operations.h"
#include "addon/resampler_class.h"

namespace ostrel {
namespace {

binding::Result<napi_value> register_re_sample_audio_file(napi_env env) {
  return binding::make_function(env, "reSampleAudioFile", re_sample_audio_file, "re_sample_audio_file");
}
binding::Result<napi_value> register_re_sample_buffers(napi_env env) {
  return binding::make_function(env, "reSampleBuffers", re_sample_buffers, "re_sample_buffers");
}
binding::Result<napi_value> register_re_sample_int_16_buffer(napi_env env) {
  return binding::make_function(env, "reSampleInt16Buffer", re_sample_int_16_buffer, "re_sample_int_16_buffer");
}

[[maybe_unused]] const bool module_loaded = [] {
  logging::setup_logging();
  binding::register_export("DataType", binding::make_data_type);
  binding::register_export("reSampleAudioFile", register_re_sample_audio_file);
  binding::register_export("reSampleBuffers", register_re_sample_buffers);
  binding::register_export("reSampleInt16Buffer", register_re_sample_int_16_buffer);
  binding::register_export("jobs", make_jobs);
  binding::register_export("NativeResampler", make_resampler_class);
  return true;
}();

}  // namespace
}  // namespace ostrel
