#include "src/lib/operations.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "binding/binding_error.h"
#include "binding/buffer_handle.h"
#include "binding/decode.h"
#include "binding/result_buffer.h"
#include "logging/clock.h"
#include "logging/format.h"
#include "logging/log.h"
#include "src/helpers/file_io.h"
#include "src/helpers/output_writer.h"
#include "src/helpers/pcm.h"
#include "src/lib/resample_planes.h"

namespace ostrel {

using binding::BindingError;
using binding::ErrorStatus;
using binding::Result;
using logging::LogLevel;
using logging::MonotonicInstant;
using logging::str_cat;

namespace {

BindingError failure(std::string message) {
  return BindingError{ErrorStatus::GenericFailure, std::move(message), std::nullopt};
}

BindingError channels_error() {
  return BindingError{ErrorStatus::InvalidArg, "Invalid channels provided: 0. channels must be > 0",
                      std::nullopt};
}

// A clock reading that is only taken when debug lines are admitted.
std::optional<MonotonicInstant> debug_clock() {
  if (!logging::log_enabled(LogLevel::Debug)) return std::nullopt;
  return MonotonicInstant::now();
}

std::string elapsed_since(const std::optional<MonotonicInstant>& start) {
  auto now = MonotonicInstant::now();
  return logging::format_duration(start ? start->nanoseconds_until(now) : 0);
}

// The one exit of every callback: the result on success; otherwise the error is thrown and the
// callback returns null. Nothing thrown in C++ may cross into the host.
template <class Body>
napi_value run_callback(napi_env env, Body&& body) {
  std::optional<BindingError> error;
  try {
    Result<napi_value> result = body();
    if (result.ok()) return result.value();
    error = result.take_error();
  } catch (const std::bad_alloc&) {
    error = failure("Out of memory");
  } catch (...) {
    error = failure("Unexpected internal failure");
  }
  binding::throw_binding_error(env, std::move(*error));
  return nullptr;
}

Result<napi_value> undefined_value(napi_env env) {
  napi_value value = nullptr;
  if (auto error = binding::check(napi_get_undefined(env, &value), "Failed to create napi undefined value")) {
    return std::move(*error);
  }
  return value;
}

// With debug lines admitted, the input's planes are decoded in advance, so that the timing lines
// measure that decoding; otherwise every run decodes just its own frames from the Buffer or
// file, and no planes of the whole input are ever made. Both give the same planes, hence the
// same result.
bool decode_in_advance() { return logging::log_enabled(LogLevel::Debug); }

Result<napi_value> resample_audio_file(napi_env env, binding::FileResampleArgs args) {
  const auto& settings = args.args_audio_to_resample;
  if (settings.channels == 0) return channels_error();

  auto input = helpers::open_for_reading(args.input_raw_path);
  if (!input.fd.valid()) return failure("Can't open file: " + input.error);

  // The whole input is read before the output is opened, so input and output may be the same
  // file. A regular file's frames are read as the runs need them (its length is known), unless
  // debug lines are admitted: then it is decoded first, as those lines describe.
  helpers::FileByteSource source(input.fd.get());
  const std::size_t file_length = decode_in_advance() ? 0 : source.size_hint();
  const bool is_i16 = args.type_of_bin_data == binding::DataType::I16;
  std::unique_ptr<helpers::PlaneSource> planes;
  helpers::LazyFilePlanes* lazy = nullptr;
  if (file_length > 0) {
    auto reader = std::make_unique<helpers::LazyFilePlanes>(
        is_i16 ? helpers::LazyFilePlanes::i16(source, file_length, settings.channels)
               : helpers::LazyFilePlanes::f32(source, file_length, settings.channels));
    lazy = reader.get();
    planes = std::move(reader);
  } else {
    auto decoded = is_i16 ? helpers::i16_buffer_to_vecs(source, settings.channels)
                          : helpers::f32_buffer_to_vecs(source, settings.channels);
    if (decoded.error) return failure(std::move(*decoded.error));
    planes = std::make_unique<helpers::DecodedPlanes>(std::move(decoded.planes));
  }

  auto start = debug_clock();
  // The result is encoded run by run as the driver produces it (the encoders' rules, one pass).
  auto resample_into = [&](helpers::InterleavedSink& sink) -> std::optional<BindingError> {
    auto error = resample_planes_into(*planes, settings.sample_rate_input, settings.sample_rate_output,
                                      settings.channels, sink);
    // A read that failed on the way is what the caller must hear of, as if decoding had failed first.
    if (lazy != nullptr && lazy->read_error()) return failure(*lazy->read_error());
    if (error) return failure(std::move(*error));
    return std::nullopt;
  };
  helpers::OwnedByteStore store;
  if (is_i16) {
    helpers::I16BytesSink sink(store);
    if (auto error = resample_into(sink)) return std::move(*error);
  } else {
    helpers::F32BytesSink sink(store);
    if (auto error = resample_into(sink)) return std::move(*error);
  }
  // A failed write fails the call too (after its error line): the file holds what was written.
  if (auto error = helpers::write_output_file(store.bytes(), args.output_path)) return failure(std::move(*error));
  logging::log_debug(logging::kTargetLib,
                     [&] { return str_cat("Time to convert the file was ", elapsed_since(start)); });

  input.fd = helpers::UniqueFd();
  return undefined_value(env);
}

Result<napi_value> resample_buffers(napi_env env, binding::BufferResampleArgs args) {
  const auto& settings = args.args_audio_to_resample;
  if (settings.channels == 0) return channels_error();
  const std::size_t input_length = args.input_buffer.length();

  std::unique_ptr<helpers::PlaneSource> source;
  if (decode_in_advance()) {
    auto start = debug_clock();
    logging::log_debug(logging::kTargetLib,
                       [&] { return str_cat("Before f32_buffer_to_vecs length is ", input_length); });
    ChannelPlanes planes = helpers::f32_buffer_to_vecs(args.input_buffer.bytes(), settings.channels);
    const std::size_t first_plane = planes.front().size();
    logging::log_debug(logging::kTargetLib,
                       [&] { return str_cat("After f32_buffer_to_vecs length is ", first_plane); });
    logging::log_debug(logging::kTargetLib, [&] {
      return str_cat("It took ", elapsed_since(start), " to convert ", input_length,
                     " buffer elements vec to vec<vec<f32>> with [0] contains ", first_plane);
    });
    source = std::make_unique<helpers::DecodedPlanes>(std::move(planes));
  } else {
    source = std::make_unique<helpers::LazyDecodedPlanes>(
        helpers::LazyDecodedPlanes::f32(args.input_buffer.bytes(), settings.channels));
  }

  // Encoded run by run as the driver produces it, f32_vec_to_bytes's bytes in one pass, straight
  // into the result Buffer.
  binding::ResultBuffer result(env);
  helpers::F32BytesSink sink(result);
  if (auto error = resample_planes_into(*source, settings.sample_rate_input, settings.sample_rate_output,
                                        settings.channels, sink)) {
    if (auto refused = result.take_error()) return std::move(*refused);
    return failure(std::move(*error));
  }

  binding::release_buffer_handle(std::move(args.input_buffer));
  return result.to_js();
}

Result<napi_value> resample_int16_buffer(napi_env env, binding::Int16BufferResampleArgs args) {
  const auto& settings = args.args_audio_to_resample;
  if (settings.channels == 0) return channels_error();
  const std::size_t input_length = args.input_int16_buffer.length();

  std::unique_ptr<helpers::PlaneSource> source;
  if (decode_in_advance()) {
    auto start = debug_clock();
    ChannelPlanes planes = helpers::i16_buffer_to_vecs(args.input_int16_buffer.bytes(), settings.channels);
    logging::log_debug(logging::kTargetLib, [&] {
      return str_cat("It took ", elapsed_since(start), " to convert ", input_length,
                     " i16 elements vec to vec<vec<f32>> with [0] contains ", planes.front().size(), " ");
    });
    source = std::make_unique<helpers::DecodedPlanes>(std::move(planes));
  } else {
    source = std::make_unique<helpers::LazyDecodedPlanes>(
        helpers::LazyDecodedPlanes::i16(args.input_int16_buffer.bytes(), settings.channels));
  }

  // Each run's output is converted with to_i16_sample's rule and encoded as the driver produces
  // it; the time logged is the time those conversions took, summed over the runs.
  binding::ResultBuffer result(env);
  helpers::I16BytesSink sink(result, logging::log_enabled(LogLevel::Debug));
  if (auto error = resample_planes_into(*source, settings.sample_rate_input, settings.sample_rate_output,
                                        settings.channels, sink)) {
    if (auto refused = result.take_error()) return std::move(*refused);
    return failure(std::move(*error));
  }
  logging::log_debug(logging::kTargetLib, [&] {
    return str_cat("It took ", logging::format_duration(sink.encoding_nanoseconds()), " to convert i16 vec ",
                   sink.encoded_samples(), " elements to vec<vec<f32>>");
  });

  binding::release_buffer_handle(std::move(args.input_int16_buffer));
  return result.to_js();
}

}  // namespace

// Every callback: fetch the one argument, decode it into the operation's record, run the
// operation; the first failure of any step is what the caller receives.
template <class Decode, class Operation>
napi_value decode_and_run(napi_env env, napi_callback_info info, Decode decode, Operation operation) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto argument = binding::first_argument(env, info);
    if (!argument.ok()) return argument.take_error();
    auto args = decode(env, argument.value());
    if (!args.ok()) return args.take_error();
    return operation(env, args.take_value());
  });
}

napi_value re_sample_audio_file(napi_env env, napi_callback_info info) {
  return decode_and_run(env, info, binding::decode_file_args, resample_audio_file);
}

napi_value re_sample_buffers(napi_env env, napi_callback_info info) {
  return decode_and_run(env, info, binding::decode_buffer_args, resample_buffers);
}

napi_value re_sample_int_16_buffer(napi_env env, napi_callback_info info) {
  return decode_and_run(env, info, binding::decode_int16_buffer_args, resample_int16_buffer);
}

}  // namespace ostrel
