// NativeResampler: the JavaScript class over a StreamResampler, which lib/resampler.js wraps into
// the public Resampler (argument checks, output views, the errors of misuse). Every method
// runs on the JavaScript thread of the object's environment and reads or writes the caller's
// memory only during the call.
#include "addon/resampler_class.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "addon/guard.h"
#include "binding/array_view.h"
#include "binding/binding_error.h"
#include "binding/decode.h"
#include "text/format.h"
#include "logging/log.h"
#include "pipeline/stream_resampler.h"

namespace ostrel {

using binding::Result;

namespace {

struct CallInfo {
  napi_value self = nullptr;
  napi_value args[2] = {nullptr, nullptr};
  std::size_t count = 2;
};

Result<CallInfo> call_info(napi_env env, napi_callback_info info) {
  CallInfo call;
  if (auto error = binding::check(napi_get_cb_info(env, info, &call.count, call.args, &call.self, nullptr),
                                  "Failed to initialize napi function call.")) {
    return std::move(*error);
  }
  return call;
}

// The wrapped object's native half: the stream (null once closed) and the bytes of it that the
// JavaScript engine was told about, kept so that exactly what was added is taken back.
struct NativeStream {
  std::unique_ptr<StreamResampler> stream;
  std::int64_t reported = 0;
};

// Tells the JavaScript engine what the stream holds now, so that its collector weighs a
// dropped stream by its native buffers and not by the small object over them.
binding::Status account(napi_env env, NativeStream& native) {
  const auto held = static_cast<std::int64_t>(native.stream ? native.stream->memory_bytes() : 0);
  if (held == native.reported) return std::nullopt;
  std::int64_t total = 0;
  if (auto error = binding::check(napi_adjust_external_memory(env, held - native.reported, &total),
                                  "Failed to adjust external memory")) {
    return error;
  }
  native.reported = held;
  return std::nullopt;
}

Result<NativeStream*> unwrap(napi_env env, napi_value self) {
  void* data = nullptr;
  if (auto error = binding::check(napi_unwrap(env, self, &data), "Not a NativeResampler")) return std::move(*error);
  return static_cast<NativeStream*>(data);
}

Result<napi_value> number(napi_env env, double value) {
  napi_value result = nullptr;
  if (auto error = binding::check(napi_create_double(env, value, &result), "Failed to create napi number")) {
    return std::move(*error);
  }
  return result;
}

void finalize(napi_env env, void* data, void*) {
  std::unique_ptr<NativeStream> native(static_cast<NativeStream*>(data));
  native->stream.reset();
  // A finalizer has no caller to throw to: a refused adjustment is only logged.
  if (auto error = account(env, *native)) {
    logging::log_debug(logging::kTargetLib, [&] { return text::str_cat("Stream finalized: ", error->reason); });
  }
}

// new NativeResampler({ sampleRateInput, sampleRateOutput, channels, type, dither, seed },
// quality): the settings are decoded as argsAudioToReSample is, with the same errors, but for
// rates up to 768000 Hz; `type` is a DataType, F32 when absent; `dither` 'none' or 'tpdf' (I16
// only) and `seed` a u32. `quality`, checked by lib/resampler.js, is 1 for the band-limited
// converter and any other number for the Lagrange engine (binding's decode_stream_args).
napi_value construct(napi_env env, napi_callback_info info) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto call = call_info(env, info);
    if (!call.ok()) return call.take_error();
    auto args = binding::decode_stream_args(env, call.value().args[0], call.value().args[1]);
    if (!args.ok()) return args.take_error();
    const binding::StreamSettings& s = args.value().settings;
    const helpers::SampleEncoding encoding =
        args.value().type == binding::DataType::I16 ? helpers::SampleEncoding::I16 : helpers::SampleEncoding::F32;
    const StreamQuality quality =
        args.value().quality == binding::StreamQualityCode::High ? StreamQuality::High : StreamQuality::Lagrange;
    if (s.channels == 0) {
      return channels_error();
    }
    std::string error;
    const helpers::Dither dither =
        args.value().dither == binding::DitherCode::Tpdf ? helpers::Dither::Tpdf : helpers::Dither::None;
    auto stream = StreamResampler::create(
        {s.sample_rate_input, s.sample_rate_output, s.channels, encoding, quality, dither, args.value().seed}, error);
    if (!stream) return failure(std::move(error));
    logging::log_debug(logging::kTargetLib, [&] {
      // The Lagrange line stays as it always was; the other quality is named after it.
      return text::str_cat("Stream of ", s.channels, " channel(s) from ", s.sample_rate_input, " Hz to ",
                              s.sample_rate_output, " Hz, ", encoding == helpers::SampleEncoding::I16 ? "I16" : "F32",
                              quality == StreamQuality::High ? ", quality high" : "",
                              dither == helpers::Dither::Tpdf ? ", dither tpdf" : "");
    });
    auto native = std::make_unique<NativeStream>();
    native->stream = std::move(stream);
    if (auto error = binding::check(napi_wrap(env, call.value().self, native.get(), finalize, nullptr, nullptr),
                                    "Failed to wrap the resampler")) {
      return std::move(*error);
    }
    // The object owns it from here on: its finalizer frees it and takes back what is reported.
    NativeStream& owned = *native.release();
    if (auto error = account(env, owned)) return std::move(*error);
    return call.value().self;
  });
}

// The preamble every method shares: the call's arguments and the open stream the object
// wraps, then body(call, stream) gives the method's value; what the stream holds afterwards is
// reported.
template <class Body>
napi_value method(napi_env env, napi_callback_info info, Body&& body) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto call = call_info(env, info);
    if (!call.ok()) return call.take_error();
    auto native = unwrap(env, call.value().self);
    if (!native.ok()) return native.take_error();
    if (!native.value()->stream) return failure("The resampler is closed");
    auto result = body(call.value(), *native.value()->stream);
    if (auto error = account(env, *native.value())) return std::move(*error);
    return result;
  });
}

Result<std::uint64_t> byte_count(napi_env env, napi_value value) {
  double bytes = 0;
  if (auto error = binding::check(napi_get_value_double(env, value, &bytes), "Not a number")) {
    return std::move(*error);
  }
  if (!(bytes >= 0 && bytes <= static_cast<double>(kMaxExactBytes))) return failure("Not a safe byte count");
  return static_cast<std::uint64_t>(bytes);
}

// A byte count, or null where it exceeds Number.MAX_SAFE_INTEGER.
Result<napi_value> byte_count_value(napi_env env, std::optional<std::uint64_t> bytes) {
  if (bytes) return number(env, static_cast<double>(*bytes));
  napi_value null = nullptr;
  if (auto error = binding::check(napi_get_null(env, &null), "Failed to create null")) return std::move(*error);
  return null;
}

Result<napi_value> undefined(napi_env env) {
  napi_value value = nullptr;
  if (auto error = binding::check(napi_get_undefined(env, &value), "Failed to get undefined")) return std::move(*error);
  return value;
}

// process(input, output): bytes written to output, which holds processRoomBytes(input.byteLength).
napi_value process(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo& call, StreamResampler& resampler) -> Result<napi_value> {
    auto input = binding::view_bytes(env, call.args[0]);
    if (!input.ok()) return input.take_error();
    auto output = binding::view_bytes(env, call.args[1]);
    if (!output.ok()) return output.take_error();
    if (resampler.flushed() || resampler.flushing()) return failure("The stream is flushed");
    const auto needed = resampler.process_room_bytes(input.value().size());
    if (!needed || output.value().size() < *needed) return failure("Output too small");
    const auto written = resampler.process(input.value(), output.value());
    if (!written) return failure("The output bound fell short of the output");
    return number(env, static_cast<double>(*written));
  });
}

// step(input, output): [bytes taken, bytes written, 1 if output is held back for the next call],
// for output of any size; a flushing or flushed stream takes nothing.
napi_value step(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo& call, StreamResampler& resampler) -> Result<napi_value> {
    auto input = binding::view_bytes(env, call.args[0]);
    if (!input.ok()) return input.take_error();
    auto output = binding::view_bytes(env, call.args[1]);
    if (!output.ok()) return output.take_error();
    const StreamResampler::Step result = resampler.step(input.value(), output.value());
    napi_value array = nullptr;
    if (auto error = binding::check(napi_create_array_with_length(env, 3, &array), "Failed to create an array")) {
      return std::move(*error);
    }
    const double values[3] = {static_cast<double>(result.taken), static_cast<double>(result.written),
                              result.more ? 1.0 : 0.0};
    for (std::uint32_t i = 0; i < 3; ++i) {
      auto value = number(env, values[i]);
      if (!value.ok()) return value.take_error();
      if (auto error = binding::check(napi_set_element(env, array, i, value.value()), "Failed to set an element")) {
        return std::move(*error);
      }
    }
    return array;
  });
}

// flush(output): bytes written to output, as many whole frames of the rest as it holds; the
// stream stays flushing until the last is given.
napi_value flush(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo& call, StreamResampler& resampler) -> Result<napi_value> {
    auto output = binding::view_bytes(env, call.args[0]);
    if (!output.ok()) return output.take_error();
    const auto needed = resampler.needed_output_bytes(0);
    // Room short of a frame would make no progress.
    if (!needed || (*needed > 0 && output.value().size() < resampler.frame_bytes())) return failure("Output too small");
    const std::size_t written = resampler.flush(output.value());
    if (resampler.flushed()) {
      logging::log_debug(logging::kTargetLib, [&] {
        return text::str_cat("Stream flushed after ", resampler.input_frames(), " input frames and ",
                                resampler.output_frames(), " output frames");
      });
    }
    return number(env, static_cast<double>(written));
  });
}

napi_value max_output_bytes(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo& call, StreamResampler& resampler) -> Result<napi_value> {
    auto bytes = byte_count(env, call.args[0]);
    if (!bytes.ok()) return bytes.take_error();
    return byte_count_value(env, resampler.max_output_bytes(bytes.value()));
  });
}

napi_value needed_output_bytes(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo& call, StreamResampler& resampler) -> Result<napi_value> {
    auto bytes = byte_count(env, call.args[0]);
    if (!bytes.ok()) return bytes.take_error();
    return byte_count_value(env, resampler.needed_output_bytes(bytes.value()));
  });
}

napi_value process_room_bytes(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo& call, StreamResampler& resampler) -> Result<napi_value> {
    auto bytes = byte_count(env, call.args[0]);
    if (!bytes.ok()) return bytes.take_error();
    return byte_count_value(env, resampler.process_room_bytes(bytes.value()));
  });
}

napi_value flushing(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo&, StreamResampler& resampler) -> Result<napi_value> {
    napi_value result = nullptr;
    if (auto error = binding::check(napi_get_boolean(env, resampler.flushing(), &result), "Failed to create a boolean")) {
      return std::move(*error);
    }
    return result;
  });
}

napi_value reset(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo&, StreamResampler& resampler) -> Result<napi_value> {
    resampler.reset();
    return undefined(env);
  });
}

napi_value frame_bytes(napi_env env, napi_callback_info info) {
  return method(env, info, [&](const CallInfo&, StreamResampler& resampler) -> Result<napi_value> {
    return number(env, static_cast<double>(resampler.frame_bytes()));
  });
}

// close(): frees the stream at once, and takes back what was reported for it; a closed object
// refuses every other method. Closing twice changes nothing.
napi_value close(napi_env env, napi_callback_info info) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto call = call_info(env, info);
    if (!call.ok()) return call.take_error();
    auto native = unwrap(env, call.value().self);
    if (!native.ok()) return native.take_error();
    native.value()->stream.reset();
    if (auto error = account(env, *native.value())) return std::move(*error);
    return undefined(env);
  });
}

// overlaps(a, b): whether the two views share a byte of memory. Their addresses are compared,
// not their ArrayBuffer objects: one SharedArrayBuffer can come back from a MessageChannel or
// a worker as another object over the same memory. Empty views overlap nothing.
napi_value overlaps(napi_env env, napi_callback_info info) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto call = call_info(env, info);
    if (!call.ok()) return call.take_error();
    auto a = binding::view_bytes(env, call.value().args[0]);
    if (!a.ok()) return a.take_error();
    auto b = binding::view_bytes(env, call.value().args[1]);
    if (!b.ok()) return b.take_error();
    const auto a_start = reinterpret_cast<std::uintptr_t>(a.value().data());
    const auto b_start = reinterpret_cast<std::uintptr_t>(b.value().data());
    const bool shared = !a.value().empty() && !b.value().empty() && a_start < b_start + b.value().size() &&
                        b_start < a_start + a.value().size();
    napi_value result = nullptr;
    if (auto error = binding::check(napi_get_boolean(env, shared, &result), "Failed to create a boolean")) {
      return std::move(*error);
    }
    return result;
  });
}

}  // namespace

Result<napi_value> make_resampler_class(napi_env env) {
  const napi_property_descriptor methods[] = {
      {"process", nullptr, process, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"step", nullptr, step, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"flush", nullptr, flush, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"processRoomBytes", nullptr, process_room_bytes, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"flushing", nullptr, nullptr, flushing, nullptr, nullptr, napi_default, nullptr},
      {"maxOutputBytes", nullptr, max_output_bytes, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"neededOutputBytes", nullptr, needed_output_bytes, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"reset", nullptr, reset, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"close", nullptr, close, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"frameBytes", nullptr, nullptr, frame_bytes, nullptr, nullptr, napi_default, nullptr},
      {"overlaps", nullptr, overlaps, nullptr, nullptr, nullptr, napi_static, nullptr},
  };
  napi_value constructor = nullptr;
  if (auto error = binding::check(napi_define_class(env, "NativeResampler", NAPI_AUTO_LENGTH, construct, nullptr,
                                                    std::size(methods), methods, &constructor),
                                  "Failed to register class `NativeResampler`")) {
    return std::move(*error);
  }
  return constructor;
}

}  // namespace ostrel
