// The three operations. Each is a few steps shared by its two forms: the synchronous callback,
// which runs them on the calling JavaScript thread, and the promises API's job, which runs them
// on the host's thread pool. Only the hand-over differs: where the result is encoded (straight
// into a JavaScript Buffer, or into native memory that becomes the Buffer when the job settles)
// and, for files, whether an open or a read may wait.
#include "addon/operations.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "binding/async_task.h"
#include "binding/binding_error.h"
#include "binding/buffer_handle.h"
#include "binding/decode.h"
#include "binding/export_values.h"
#include "binding/result_buffer.h"
#include "logging/clock.h"
#include "text/format.h"
#include "logging/log.h"
#include "logging/log_batch.h"
#include "text/utf8.h"
#include "files/byte_source.h"
#include "files/file_frames.h"
#include "files/file_io.h"
#include "files/os_error.h"
#include "files/output_writer.h"
#include "pcm/pcm_decode.h"
#include "pipeline/resample_planes.h"
#include "addon/guard.h"
#include "addon/result_store.h"

namespace ostrel {

using binding::Result;
using binding::Status;
using helpers::SampleEncoding;
using logging::LogLevel;
using logging::MonotonicInstant;
using text::str_cat;

namespace {

// A callback of one argument: an absent argument reads as undefined.
template <class Body>
napi_value with_argument(napi_env env, napi_callback_info info, Body&& body) {
  return run_callback(env, [&]() -> Result<napi_value> {
    auto argument = binding::first_argument(env, info);
    if (!argument.ok()) return argument.take_error();
    return body(argument.value());
  });
}

Result<napi_value> undefined_value(napi_env env) {
  napi_value value = nullptr;
  if (auto error = binding::check(napi_get_undefined(env, &value), "Failed to create napi undefined value")) {
    return std::move(*error);
  }
  return value;
}

Result<napi_value> boolean_value(napi_env env, bool flag) {
  napi_value value = nullptr;
  if (auto error = binding::check(napi_get_boolean(env, flag, &value), "Failed to create napi boolean")) {
    return std::move(*error);
  }
  return value;
}

std::string elapsed_text(const std::optional<MonotonicInstant>& start, std::uint64_t not_counted) {
  std::uint64_t elapsed = start ? start->nanoseconds_until(MonotonicInstant::now()) : 0;
  elapsed -= std::min(elapsed, not_counted);
  return text::format_duration(elapsed);
}

// ---- Buffers ------------------------------------------------------------------------------

struct BufferCall {
  binding::ResampleSettings settings;
  binding::BufferHandle input;
  SampleEncoding encoding;
};

// The Buffer's samples through the pipeline into `store`, with the operation's debug lines in
// their order: its decoding lines (whose time is the decoding's, spread over the runs) before
// the driver's, and for I16 the encoding's time after them. Gives the failure's text.
std::optional<std::string> resample_buffer(const BufferCall& call, helpers::ByteStore& store) {
  const auto& settings = call.settings;
  const std::span<const std::uint8_t> bytes = call.input.bytes();
  const std::size_t input_length = call.input.length();
  const bool i16 = call.encoding == SampleEncoding::I16;
  if (i16) helpers::log_i16_decoding(settings.channels);

  helpers::BytesFrames source(call.encoding, bytes, settings.channels);
  const std::size_t first_plane = source.plane_length(0);
  helpers::F32BytesSink f32_sink(store);
  helpers::I16BytesSink i16_sink(store);
  helpers::InterleavedSink& sink = i16 ? static_cast<helpers::InterleavedSink&>(i16_sink) : f32_sink;
  logging::LogBatch lines;
  PipelineTimes times;
  std::optional<std::string> error = resample_frames(source, settings.sample_rate_input, settings.sample_rate_output,
                                                     settings.channels, sink, lines, times);
  const std::string decoding = text::format_duration(times.reading_nanoseconds);
  if (i16) {
    logging::log_debug(logging::kTargetLib, [&] {
      return str_cat("It took ", decoding, " to convert ", input_length,
                     " i16 elements vec to vec<vec<f32>> with [0] contains ", first_plane, " ");
    });
  } else {
    logging::log_debug(logging::kTargetLib,
                       [&] { return str_cat("Before f32_buffer_to_vecs length is ", input_length); });
    logging::log_debug(logging::kTargetLib,
                       [&] { return str_cat("After f32_buffer_to_vecs length is ", first_plane); });
    logging::log_debug(logging::kTargetLib, [&] {
      return str_cat("It took ", decoding, " to convert ", input_length,
                     " buffer elements vec to vec<vec<f32>> with [0] contains ", first_plane);
    });
  }
  lines.write();
  if (error) return error;
  if (i16) {
    logging::log_debug(logging::kTargetLib, [&] {
      return str_cat("It took ", text::format_duration(times.writing_nanoseconds), " to convert i16 vec ",
                     i16_sink.encoded_samples(), " elements to vec<vec<f32>>");
    });
  }
  return std::nullopt;
}

Result<BufferCall> decode_buffer_call(napi_env env, napi_value argument, SampleEncoding encoding) {
  if (encoding == SampleEncoding::F32) {
    auto args = binding::decode_buffer_args(env, argument);
    if (!args.ok()) return args.take_error();
    return BufferCall{args.value().args_audio_to_resample, std::move(args.value().input_buffer), encoding};
  }
  auto args = binding::decode_int16_buffer_args(env, argument);
  if (!args.ok()) return args.take_error();
  return BufferCall{args.value().args_audio_to_resample, std::move(args.value().input_int16_buffer), encoding};
}

// Synchronous: the result is encoded straight into a Buffer of the JavaScript heap.
Result<napi_value> resample_buffer_now(napi_env env, napi_value argument, SampleEncoding encoding) {
  auto decoded = decode_buffer_call(env, argument, encoding);
  if (!decoded.ok()) return decoded.take_error();
  BufferCall call = decoded.take_value();
  if (call.settings.channels == 0) return channels_error();
  ResultBufferStore store(env);
  if (auto error = resample_buffer(call, store)) {
    if (auto refused = store.take_error()) return std::move(*refused);
    return failure(std::move(*error));
  }
  binding::release_buffer_handle(std::move(call.input));
  return store.to_js();
}

// On the pool: the result goes to native memory, which becomes the Buffer when the task settles.
// The input Buffer is held by its reference, never copied, until then.
class BufferTask final : public binding::AsyncTask {
 public:
  explicit BufferTask(BufferCall call) : call_(std::move(call)) {}

  void execute() override {
    Result<bool> ran = guarded<bool>([&]() -> Result<bool> {
      if (auto error = resample_buffer(call_, store_)) return failure(std::move(*error));
      return true;
    });
    if (!ran.ok()) error_ = ran.take_error();
  }

  Result<napi_value> settle(napi_env env) override {
    binding::release_buffer_handle(std::move(call_.input));
    if (error_) return std::move(*error_);
    const std::size_t size = store_.size();
    return binding::buffer_over_native(env, store_.release_room().release(), size,
                                       [](std::uint8_t* data) { delete[] data; });
  }

 private:
  BufferCall call_;
  helpers::OwnedByteStore store_;
  Status error_;
};

// ---- Files --------------------------------------------------------------------------------

// One reSampleAudioFile call, in the stages it goes through. Run with waiting allowed it goes
// from start to end in one advance(); without, an advance stops where the input or the output
// would make it wait (a fifo without a writer or a reader), and a later advance goes on from
// there. Its result (nothing, or the error) is in failure() once it has ended.
class FileJob {
 public:
  FileJob(binding::FileResampleArgs args, helpers::Waiting waiting) : args_(std::move(args)), waiting_(waiting) {}

  // True once the call has ended.
  bool advance() {
    Result<Progress> ran = guarded<Progress>([&] { return step(); });
    if (!ran.ok()) end(ran.take_error());
    return stage_ == Stage::Ended;
  }

  Status take_failure() { return std::move(failure_); }

  // Set while an advance is queued or running on the pool (touched on the JavaScript thread
  // only): a second advance meanwhile is refused.
  bool running = false;

 private:
  enum class Stage { Open, ReadWhole, Resample, Write, Ended };
  // What a stage did: went on to the next one, must wait for the input or the output, or ended
  // the call.
  enum class Progress { Next, Wait, Ended };

  bool is_i16() const { return args_.type_of_bin_data == binding::DataType::I16; }

  Progress end(Status failure) {
    failure_ = std::move(failure);
    stage_ = Stage::Ended;
    return Progress::Ended;
  }

  // Runs the stages until the call ends or must wait.
  Result<Progress> step() {
    for (;;) {
      Progress progress = Progress::Ended;
      switch (stage_) {
        case Stage::Open:
          progress = open_input();
          break;
        case Stage::ReadWhole:
          progress = read_whole();
          break;
        case Stage::Resample:
          progress = resample();
          break;
        case Stage::Write:
          progress = write();
          break;
        case Stage::Ended:
          return Progress::Ended;
      }
      if (progress != Progress::Next) return progress;
    }
  }

  Progress open_input() {
    const auto& settings = args_.args_audio_to_resample;
    if (settings.channels == 0) return end(channels_error());
    helpers::OpenedFile opened = helpers::open_for_reading(args_.input_raw_path, waiting_);
    if (!opened.fd.valid()) return end(failure("Can't open file: " + opened.error));
    input_ = std::move(opened.fd);
    if (is_i16()) helpers::log_i16_decoding(settings.channels);
    // A regular file's frames are read as the runs take them; a pipe's or a device's length
    // is known only at its end, so it is read whole first.
    regular_input_ = helpers::is_regular_file(input_.get());
    stage_ = regular_input_ ? Stage::Resample : Stage::ReadWhole;
    return Progress::Next;
  }

  Progress read_whole() {
    if (waiting_ == helpers::Waiting::Wait) {
      helpers::FileByteSource source(input_.get());
      helpers::WholeFile whole = helpers::read_to_end(source);
      if (whole.error) return end(failure(std::move(*whole.error)));
      whole_input_ = std::move(whole.bytes);
    } else {
      int error_number = 0;
      switch (helpers::read_available(input_.get(), whole_input_, error_number)) {
        case helpers::ReadProgress::WouldBlock:
          return Progress::Wait;
        case helpers::ReadProgress::Failed:
          return end(failure(helpers::describe_os_error(error_number)));
        case helpers::ReadProgress::Ended:
          break;
      }
    }
    stage_ = Stage::Resample;
    return Progress::Next;
  }

  Progress resample() {
    const auto& settings = args_.args_audio_to_resample;
    const SampleEncoding encoding = is_i16() ? SampleEncoding::I16 : SampleEncoding::F32;
    helpers::FileByteSource reader(input_.get());
    std::optional<helpers::FileFrames> file;
    std::optional<helpers::BytesFrames> bytes;
    helpers::FrameSource* source = nullptr;
    if (regular_input_) {
      file.emplace(encoding, reader, reader.regular_length().value_or(0), settings.channels);
      source = &*file;
    } else {
      bytes.emplace(encoding, whole_input_, settings.channels);
      source = &*bytes;
    }
    if (logging::log_enabled(LogLevel::Debug)) start_ = MonotonicInstant::now();
    helpers::F32BytesSink f32_sink(store_);
    helpers::I16BytesSink i16_sink(store_);
    helpers::InterleavedSink& sink = is_i16() ? static_cast<helpers::InterleavedSink&>(i16_sink) : f32_sink;
    logging::LogBatch lines;
    std::optional<std::string> error = resample_frames(*source, settings.sample_rate_input,
                                                       settings.sample_rate_output, settings.channels, sink, lines,
                                                       times_);
    lines.write();
    std::vector<std::uint8_t>().swap(whole_input_);
    if (error) return end(failure(std::move(*error)));
    stage_ = Stage::Write;
    return Progress::Next;
  }

  Progress write() {
    // The whole input has been read and resampled: input and output may be the same file.
    helpers::OpenedFile opened = helpers::open_for_writing(args_.output_path, waiting_);
    if (opened.would_block) return Progress::Wait;
    if (!opened.fd.valid()) return end(failure("Cannot create output file: " + opened.error));
    // A failed write fails the call too (after its error line): the file holds what was written.
    if (auto error = helpers::write_output(std::move(opened.fd), store_.bytes())) {
      return end(failure(std::move(*error)));
    }
    input_.reset();
    logging::log_debug(logging::kTargetLib, [&] {
      return str_cat("Time to convert the file was ", elapsed_text(start_, times_.reading_nanoseconds));
    });
    return end(std::nullopt);
  }

  binding::FileResampleArgs args_;
  helpers::Waiting waiting_;
  Stage stage_ = Stage::Open;
  helpers::UniqueFd input_;
  bool regular_input_ = false;
  std::vector<std::uint8_t> whole_input_;
  helpers::OwnedByteStore store_;
  PipelineTimes times_;
  std::optional<MonotonicInstant> start_;
  Status failure_;
};

Result<binding::FileResampleArgs> decode_file_call(napi_env env, napi_value argument) {
  return binding::decode_file_args(env, argument, &text::utf8_error);
}

Result<napi_value> resample_file_now(napi_env env, binding::FileResampleArgs args) {
  FileJob job(std::move(args), helpers::Waiting::Wait);
  job.advance();
  if (auto error = job.take_failure()) return std::move(*error);
  return undefined_value(env);
}

// A file job kept between the advances of the promises API, in an external value.
void delete_file_job(napi_env, void* data, void*) { delete static_cast<FileJob*>(data); }

// Runs one advance of a file job on the pool; settles with whether the call has ended (true,
// or the call's error) or must be advanced again later (false).
class FileTask final : public binding::AsyncTask {
 public:
  FileTask(FileJob& job, binding::NapiReference holder) : job_(job), holder_(std::move(holder)) {}

  void execute() override { ended_ = job_.advance(); }

  Result<napi_value> settle(napi_env env) override {
    job_.running = false;
    holder_.reset();
    if (!ended_) return boolean_value(env, false);
    if (auto error = job_.take_failure()) return std::move(*error);
    return boolean_value(env, true);
  }

 private:
  FileJob& job_;
  binding::NapiReference holder_;  // keeps the job's external value alive while it runs
  bool ended_ = false;
};

// ---- The promises API's native half -------------------------------------------------------

Result<napi_value> queue_buffer_task(napi_env env, napi_value argument, SampleEncoding encoding) {
  auto call = decode_buffer_call(env, argument, encoding);
  if (!call.ok()) return call.take_error();
  if (call.value().settings.channels == 0) return channels_error();
  return binding::queue_task(env, std::make_unique<BufferTask>(call.take_value()), "ostrel.resampleBuffer");
}

napi_value buffers_job(napi_env env, napi_callback_info info) {
  return with_argument(env, info,
                       [&](napi_value argument) { return queue_buffer_task(env, argument, SampleEncoding::F32); });
}

napi_value int16_buffer_job(napi_env env, napi_callback_info info) {
  return with_argument(env, info,
                       [&](napi_value argument) { return queue_buffer_task(env, argument, SampleEncoding::I16); });
}

napi_value file_job(napi_env env, napi_callback_info info) {
  return with_argument(env, info, [&](napi_value argument) -> Result<napi_value> {
    auto args = decode_file_call(env, argument);
    if (!args.ok()) return args.take_error();
    auto job = std::make_unique<FileJob>(args.take_value(), helpers::Waiting::DoNotWait);
    napi_value external = nullptr;
    if (auto error = binding::check(napi_create_external(env, job.get(), delete_file_job, nullptr, &external),
                                    "Failed to create napi external")) {
      return std::move(*error);
    }
    job.release();
    return external;
  });
}

napi_value advance_file_job(napi_env env, napi_callback_info info) {
  return with_argument(env, info, [&](napi_value argument) -> Result<napi_value> {
    void* data = nullptr;
    if (auto error = binding::check(napi_get_value_external(env, argument, &data), "Not a file job")) {
      return std::move(*error);
    }
    auto& job = *static_cast<FileJob*>(data);
    if (job.running) return failure("The file job is running already");
    napi_ref ref = nullptr;
    if (auto error = binding::check(napi_create_reference(env, argument, 1, &ref),
                                    "Failed to create reference")) {
      return std::move(*error);
    }
    auto queued = binding::queue_task(env, std::make_unique<FileTask>(job, binding::NapiReference(env, ref)),
                                      "ostrel.resampleFile");
    if (queued.ok()) job.running = true;
    return queued;
  });
}

}  // namespace

napi_value re_sample_audio_file(napi_env env, napi_callback_info info) {
  return with_argument(env, info, [&](napi_value argument) -> Result<napi_value> {
    auto args = decode_file_call(env, argument);
    if (!args.ok()) return args.take_error();
    return resample_file_now(env, args.take_value());
  });
}

napi_value re_sample_buffers(napi_env env, napi_callback_info info) {
  return with_argument(env, info,
                       [&](napi_value argument) { return resample_buffer_now(env, argument, SampleEncoding::F32); });
}

napi_value re_sample_int_16_buffer(napi_env env, napi_callback_info info) {
  return with_argument(env, info,
                       [&](napi_value argument) { return resample_buffer_now(env, argument, SampleEncoding::I16); });
}

Result<napi_value> make_jobs(napi_env env) {
  napi_value object = nullptr;
  if (auto error = binding::check(napi_create_object(env, &object), "Failed to create napi object")) {
    return std::move(*error);
  }
  const struct {
    const char* name;
    napi_callback callback;
  } functions[] = {{"reSampleBuffers", buffers_job},
                   {"reSampleInt16Buffer", int16_buffer_job},
                   {"fileJob", file_job},
                   {"advanceFileJob", advance_file_job}};
  for (const auto& function : functions) {
    auto value = binding::make_function(env, function.name, function.callback, function.name);
    if (!value.ok()) return value.take_error();
    if (auto error = binding::check(napi_set_named_property(env, object, function.name, value.value()),
                                    "Failed to register export `jobs`")) {
      return std::move(*error);
    }
  }
  return object;
}

}  // namespace ostrel
