// Decoding of the exported functions' argument objects into native records.
//
// Fields are read one at a time in their record's order; the first failure ends decoding and is
// returned as a BindingError. The argument object's own type is never examined: a value without
// the property reads as missing.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "binding/binding_error.h"
#include "binding/buffer_handle.h"

namespace ostrel::binding {

enum class DataType : std::int32_t { I16 = 0, F32 = 1 };

struct ResampleSettings {
  std::uint16_t sample_rate_input = 0;
  std::uint16_t sample_rate_output = 0;
  std::uint8_t channels = 0;
};

// The settings of the streaming API: the same fields, rates up to kMaxStreamRate.
inline constexpr std::uint32_t kMaxStreamRate = 768000;
struct StreamSettings {
  std::uint32_t sample_rate_input = 0;
  std::uint32_t sample_rate_output = 0;
  std::uint8_t channels = 0;
};

// The quality's number in the native class (lib/quality.js): 1 the band-limited converter,
// any other number the Lagrange engine.
enum class StreamQualityCode : std::uint8_t { Lagrange, High };

// The options' `dither`: 'none' (the default) or 'tpdf'.
enum class DitherCode : std::uint8_t { None, Tpdf };
inline constexpr const char* kDitherValueMessage = "The \"dither\" option must be 'none' or 'tpdf'";
inline constexpr const char* kDitherTypeMessage = "The \"dither\" option 'tpdf' needs I16 output";

// new NativeResampler(options, quality): the options' settings, `type` (F32 when absent),
// `dither` and `seed` (0 when absent), then the quality argument.
struct StreamArgs {
  StreamSettings settings;
  DataType type = DataType::F32;
  DitherCode dither = DitherCode::None;
  std::uint32_t seed = 0;
  StreamQualityCode quality = StreamQualityCode::Lagrange;
};

struct FileResampleArgs {
  ResampleSettings args_audio_to_resample;
  std::string input_raw_path;
  std::string output_path;
  DataType type_of_bin_data = DataType::I16;
};

struct BufferResampleArgs {
  ResampleSettings args_audio_to_resample;
  BufferHandle input_buffer;
};

struct Int16BufferResampleArgs {
  ResampleSettings args_audio_to_resample;
  BufferHandle input_int16_buffer;
};

// The one argument of a call; an absent argument reads as undefined.
Result<napi_value> first_argument(napi_env env, napi_callback_info info);

// The property's value, or nullopt when it is undefined or null (missing).
Result<std::optional<napi_value>> read_property(napi_env env, napi_value object, const char* name);

Result<std::uint16_t> to_u16(napi_env env, napi_value value);
Result<std::uint8_t> to_u8(napi_env env, napi_value value);
Result<DataType> to_data_type(napi_env env, napi_value value);
// The check that a text's bytes are UTF-8: nullopt when they are, else a description of the
// first fault ("invalid utf-8 sequence of 1 bytes from index 3"). The caller gives it, so that
// the binding needs no text library of its own.
using Utf8Check = std::optional<std::string> (*)(std::string_view text);

Result<std::string> to_text(napi_env env, napi_value value, Utf8Check utf8_check);

// How a value is shown in a conversion message: "Number 42 ", "Object {}", "function f(..) ", "Symbol".
Result<std::string> describe_value(napi_env env, napi_value value);

Result<ResampleSettings> decode_settings(napi_env env, napi_value value);
// As decode_settings, with rates from 0 to kMaxStreamRate (0 is the engine's to refuse), and
// "Failed to convert u32 to a sample rate of at most 768000 Hz" above.
Result<StreamSettings> decode_stream_settings(napi_env env, napi_value value);
// The settings as decode_stream_settings, `type` as to_data_type where present, `dither` where
// present (any other value than the two strings: kDitherValueMessage), `seed` as a u32 where
// present, then the quality (not a number: "Failed to convert napi value <type> into native
// type `i32`"); last, 'tpdf' with F32 output is refused (kDitherTypeMessage). lib/resampler.js
// checks all of them first, in the words of its own errors.
Result<StreamArgs> decode_stream_args(napi_env env, napi_value options, napi_value quality);
Result<FileResampleArgs> decode_file_args(napi_env env, napi_value object, Utf8Check utf8_check);
Result<BufferResampleArgs> decode_buffer_args(napi_env env, napi_value object);
Result<Int16BufferResampleArgs> decode_int16_buffer_args(napi_env env, napi_value object);

}  // namespace ostrel::binding
