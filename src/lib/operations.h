// The three exported operations, as the native callbacks the host runs on the calling
// JavaScript thread: reSampleAudioFile, reSampleBuffers and reSampleInt16Buffer.
#pragma once

#include <node_api.h>

namespace ostrel {

napi_value re_sample_audio_file(napi_env env, napi_callback_info info);
napi_value re_sample_buffers(napi_env env, napi_callback_info info);
napi_value re_sample_int_16_buffer(napi_env env, napi_callback_info info);

}  // namespace ostrel
