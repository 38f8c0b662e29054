/*
 * Turns JavaScript values into the argument records of native calls, with an error text for each
 * kind of unfit value. The record decoders read their fields in a fixed order and stop at the
 * first failure, so an object with several bad fields reports just one. Required fields go through
 * decode_field, which pairs read_property with a converter; optional ones call read_property
 * directly and leave the record's default in place when absent. When a conversion fails, the
 * value's type, and for texts often its content, is read back from the host for the message.
 */
#include "binding/decode.h"

#include <limits>
#include <utility>
#include <vector>

#include "text/format.h"

namespace ostrel::binding {


namespace {

// A type without a case here, such as a bigint, is shown as Unknown.
std::string_view js_type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    default: return "Unknown";
  }
}

Result<napi_valuetype> type_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  // The empty reason means that a failure here carries its status alone.
  if (auto error = check(napi_typeof(env, value, &type), "")) return std::move(*error);
  return type;
}

// "Failed to convert napi value String into native type `u16`", with the status of the failed read.
BindingError number_conversion_error(napi_env env, napi_value value, napi_status read_status,
                                     std::string_view target_type) {
  auto type = type_of(env, value);
  // When even the type cannot be read, that failure takes the place of the conversion error.
  if (!type.ok()) return type.take_error();
  return BindingError::from_host(
      read_status, text::str_cat("Failed to convert napi value ", js_type_name(type.value()),
                           " into native type `", target_type, "`"));
}

// The host wraps numbers into 32 bits and drops fractions: 1.9 arrives as 1, and -1 as 4294967295,
// which the range checks of to_u16 and to_u8 then refuse. `target_type` is used for the error text
// only.
Result<std::uint32_t> to_u32(napi_env env, napi_value value, std::string_view target_type) {
  std::uint32_t result = 0;
  napi_status status = napi_get_value_uint32(env, value, &result);
  if (status != napi_ok) return number_conversion_error(env, value, status, target_type);
  return result;
}

// The two-step read of a string: its UTF-8 length first, then its bytes into a buffer of that
// length plus the terminator.
struct StringRead {
  // The two statuses are kept apart because to_text words its error by the step that failed.
  napi_status length_status = napi_ok;
  napi_status bytes_status = napi_ok;
  std::string bytes;
};

StringRead read_string(napi_env env, napi_value value) {
  StringRead read;
  std::size_t length = 0;
  // With a null buffer the host only reports the length, not counting the terminator.
  read.length_status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (read.length_status != napi_ok) return read;
  // The extra byte is for the terminator, without which the host would cut the last character. For
  // "abc" the length is 3, the buffer holds 4 and `written` comes back as 3.
  std::vector<char> buffer(length + 1);
  std::size_t written = 0;
  read.bytes_status = napi_get_value_string_utf8(env, value, buffer.data(), buffer.size(), &written);
  // Copied by count and not up to a terminator, so NUL characters inside the text are kept.
  if (read.bytes_status == napi_ok) read.bytes.assign(buffer.data(), written);
  return read;
}

// Texts read back for a description stop at their first NUL character.
Result<std::string> read_description_text(napi_env env, napi_value value) {
  StringRead read = read_string(env, value);
  if (auto error = check(read.length_status, "")) return std::move(*error);
  if (auto error = check(read.bytes_status, "")) return std::move(*error);
  auto nul = read.bytes.find('\0');
  if (nul != std::string::npos) read.bytes.resize(nul);
  return std::move(read.bytes);
}

// A host call that ran JavaScript which threw: take the exception and keep it, so that
// throwing the error rethrows it unchanged.
BindingError caught_exception_error(napi_env env) {
  napi_value exception = nullptr;
  // This has to come first: while an exception is pending, the host refuses calls that may run
  // JavaScript, such as the coercion below.
  if (auto error = check(napi_get_and_clear_last_exception(env, &exception), "")) {
    return std::move(*error);
  }
  std::string reason;
  napi_value as_string = nullptr;
  // The reason is optional here: if the coercion or the read fails, it just stays empty.
  if (napi_coerce_to_string(env, exception, &as_string) == napi_ok) {
    auto text = read_description_text(env, as_string);
    if (text.ok()) reason = text.take_value();
  }
  napi_ref ref = nullptr;
  // The local handle ends with its scope; a reference with a count of 1 keeps the exception alive
  // until the error is thrown or turned into a value.
  if (auto error = check(napi_create_reference(env, exception, 1, &ref),
                         "Create Error reference failed")) {
    return std::move(*error);
  }
  return BindingError{ErrorStatus::GenericFailure, std::move(reason), NapiReference(env, ref)};
}

// Calls the JSON.stringify of the JavaScript side, so getters and toJSON methods of the value run
// during this call and may throw.
Result<std::string> json_stringify(napi_env env, napi_value value) {
  napi_value global = nullptr;
  if (auto error = check(napi_get_global(env, &global), "Get global object from Env failed")) {
    return std::move(*error);
  }
  napi_value json = nullptr;
  if (auto error = check(napi_get_named_property(env, global, "JSON", &json),
                         "Failed to get property with field `JSON` of the global object")) {
    return std::move(*error);
  }
  napi_value stringify = nullptr;
  if (auto error = check(napi_get_named_property(env, json, "stringify", &stringify),
                         "Failed to get property with field `stringify` of `JSON`")) {
    return std::move(*error);
  }
  napi_value receiver = nullptr;
  if (napi_get_undefined(env, &receiver) != napi_ok) {
    return BindingError{ErrorStatus::GenericFailure, "Get raw this failed", std::nullopt};
  }
  napi_value text = nullptr;
  napi_status status = napi_call_function(env, receiver, stringify, 1, &value, &text);
  // A cyclic object ends here, for example. The exception is taken out of the host and becomes the
  // error, in place of the conversion error that was being written.
  if (status == napi_pending_exception) return caught_exception_error(env);
  if (auto error = check(status, "")) return std::move(*error);
  return read_description_text(env, text);
}

// `name` is read as an ordinary property, so it may be a getter that throws, or no string at all,
// which fails the text read. A function without a name has an empty one and is shown as
// "anonymous".
Result<std::string> function_name(napi_env env, napi_value function) {
  napi_value name = nullptr;
  napi_status status = napi_get_named_property(env, function, "name", &name);
  if (status == napi_pending_exception) return caught_exception_error(env);
  if (auto error = check(status, "")) return std::move(*error);
  auto text = read_description_text(env, name);
  if (!text.ok()) return text;
  if (text.value().empty()) return std::string("anonymous");
  return text;
}

// "Failed to convert JavaScript value `Number 42 ` into native type `String`"; a failure while
// describing the value replaces the conversion error.
BindingError text_conversion_error(napi_env env, napi_value value, napi_status status,
                                   std::string_view lead) {
  // `lead` must end with an opening backquote, as the text appended after the description starts
  // with the closing one.
  auto description = describe_value(env, value);
  if (!description.ok()) return description.take_error();
  return BindingError::from_host(
      status, text::str_cat(lead, description.value(), "` into native type `String`"));
}

// `convert` takes the environment and the value and returns a Result<T>. Null counts as missing
// just as undefined does: `channels: null` gives "Missing field `channels`", and `convert` is not
// called.
template <class T, class Convert>
Result<T> decode_field(napi_env env, napi_value object, const char* name, Convert&& convert) {
  auto property = read_property(env, object, name);
  if (!property.ok()) return property.take_error();
  if (!property.value()) {
    return BindingError{ErrorStatus::InvalidArg, text::str_cat("Missing field `", name, "`"), std::nullopt};
  }
  return convert(env, *property.value());
}

// buffer_from_js wants a value that is neither undefined nor null; decode_field has ruled out both
// by the time it calls it.
Result<BufferHandle> decode_buffer_field(napi_env env, napi_value object, const char* name) {
  return decode_field<BufferHandle>(env, object, name, buffer_from_js);
}

}  // namespace

Result<napi_value> first_argument(napi_env env, napi_callback_info info) {
  // Tells the host how much room argv has. Further arguments are left out, and a call without
  // arguments gives undefined, which the host puts into unused slots.
  std::size_t argc = 1;
  napi_value argv[1] = {nullptr};
  if (auto error = check(napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr),
                         "Failed to initialize napi function call.")) {
    return std::move(*error);
  }
  return argv[0];
}

// Keeps three outcomes apart: the host's failure, an absent field (an empty optional) and a
// present value. That lets the caller decide whether absence is an error.
Result<std::optional<napi_value>> read_property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  // If a getter throws, the status is PendingException and the exception stays in the host, where
  // throw_binding_error leaves it to surface.
  if (auto error = check(napi_get_named_property(env, object, name, &value),
                         text::str_cat("Failed to get property with field `", name, "`"))) {
    return std::move(*error);
  }
  auto type = type_of(env, value);
  if (!type.ok()) return type.take_error();
  if (type.value() == napi_undefined || type.value() == napi_null) {
    return std::optional<napi_value>();
  }
  return std::optional<napi_value>(value);
}

Result<std::uint16_t> to_u16(napi_env env, napi_value value) {
  auto wide = to_u32(env, value, "u16");
  if (!wide.ok()) return wide.take_error();
  // Read wide and then compared, so that a large value is refused and not cut: 70000 would
  // otherwise turn into 70000 - 65536 = 4464.
  if (wide.value() > std::numeric_limits<std::uint16_t>::max()) {
    return BindingError{ErrorStatus::GenericFailure, "Failed to convert u32 to u16", std::nullopt};
  }
  return static_cast<std::uint16_t>(wide.value());
}

Result<std::uint8_t> to_u8(napi_env env, napi_value value) {
  auto wide = to_u32(env, value, "u8");
  if (!wide.ok()) return wide.take_error();
  // 255 is the last value to pass; a plain cast would turn 256 into 0.
  if (wide.value() > std::numeric_limits<std::uint8_t>::max()) {
    return BindingError{ErrorStatus::GenericFailure, "Failed to convert u32 to u8", std::nullopt};
  }
  return static_cast<std::uint8_t>(wide.value());
}

Result<DataType> to_data_type(napi_env env, napi_value value) {
  std::int32_t number = 0;
  napi_status status = napi_get_value_int32(env, value, &number);
  if (status != napi_ok) {
    // The inner error is folded into the outer text. The string "f32" gives "Failed to convert
    // napi value into enum `DataType`. NumberExpected, Failed to convert napi value String into
    // native type `i32`", under the inner status.
    BindingError inner = number_conversion_error(env, value, status, "i32");
    std::string shown(status_name(inner.status));
    // The inner reason is empty when reading the type failed; the status name then stands alone,
    // with no comma after it.
    if (!inner.reason.empty()) shown = text::str_cat(shown, ", ", inner.reason);
    return BindingError{inner.status,
                        text::str_cat("Failed to convert napi value into enum `DataType`. ", shown),
                        std::nullopt};
  }
  switch (number) {
    case 0: return DataType::I16;
    case 1: return DataType::F32;
    default:
      return BindingError{ErrorStatus::InvalidArg,
                          text::str_cat("value `", number, "` does not match any variant of enum `DataType`"),
                          std::nullopt};
  }
}

Result<std::string> to_text(napi_env env, napi_value value, Utf8Check utf8_check) {
  StringRead read = read_string(env, value);
  // The lead tells which step failed: the length query, where a value that is no string is
  // refused, or the copy of the bytes below.
  if (read.length_status != napi_ok) {
    return text_conversion_error(env, value, read.length_status, "Failed to convert JavaScript value `");
  }
  if (read.bytes_status != napi_ok) {
    return text_conversion_error(env, value, read.bytes_status, "Failed to convert napi `");
  }
  // `utf8_check` returns a description of the problem, or nothing for good text. It sees the whole
  // text, inner NUL characters included.
  if (auto problem = utf8_check(read.bytes)) {
    return BindingError{ErrorStatus::InvalidArg, text::str_cat("Failed to read utf8 string, ", *problem),
                        std::nullopt};
  }
  return std::move(read.bytes);
}

// The result is placed between backquotes by text_conversion_error, and the trailing spaces belong
// to it: true gives "Boolean true ", an object gives "Object " and its JSON with no space after
// it. Describing an object or a function can run JavaScript, so this can fail with an exception of
// the caller's own code.
Result<std::string> describe_value(napi_env env, napi_value value) {
  auto type = type_of(env, value);
  if (!type.ok()) return type.take_error();
  switch (type.value()) {
    case napi_boolean:
    case napi_number: {
      napi_value as_string = nullptr;
      if (auto error = check(napi_coerce_to_string(env, value, &as_string), "")) {
        return std::move(*error);
      }
      auto text = read_description_text(env, as_string);
      if (!text.ok()) return text;
      return text::str_cat(js_type_name(type.value()), " ", text.value(), " ");
    }
    case napi_object: {
      auto json = json_stringify(env, value);
      if (!json.ok()) return json;
      return text::str_cat("Object ", json.value());
    }
    case napi_function: {
      auto name = function_name(env, value);
      if (!name.ok()) return name;
      return text::str_cat("function ", name.value(), "(..) ");
    }
    default:
      // Undefined, null, strings, symbols and the rest are shown by their type name alone.
      return std::string(js_type_name(type.value()));
  }
}

// The three fields in their order, each decoded as decode_field does; the rates by to_rate, into
// the settings record's own width.
template <class Settings, class Rate, class ToRate>
Result<Settings> decode_rates_and_channels(napi_env env, napi_value value, ToRate to_rate) {
  Settings settings;
  auto input = decode_field<Rate>(env, value, "sampleRateInput", to_rate);
  if (!input.ok()) return input.take_error();
  settings.sample_rate_input = input.value();
  auto output = decode_field<Rate>(env, value, "sampleRateOutput", to_rate);
  if (!output.ok()) return output.take_error();
  settings.sample_rate_output = output.value();
  auto channels = decode_field<std::uint8_t>(env, value, "channels", to_u8);
  if (!channels.ok()) return channels.take_error();
  settings.channels = channels.value();
  return settings;
}

// Rates are 16 bits wide here, so 65535 Hz is the highest that decodes; streams go through
// to_stream_rate and its own limit.
Result<ResampleSettings> decode_settings(napi_env env, napi_value value) {
  return decode_rates_and_channels<ResampleSettings, std::uint16_t>(env, value, to_u16);
}

Result<std::uint32_t> to_stream_rate(napi_env env, napi_value value) {
  auto wide = to_u32(env, value, "u32");
  if (!wide.ok()) return wide.take_error();
  // The limit itself passes. It is an upper bound only, and the message is built from the same
  // constant, so the two cannot drift apart.
  if (wide.value() > kMaxStreamRate) {
    return BindingError{ErrorStatus::GenericFailure,
                        text::str_cat("Failed to convert u32 to a sample rate of at most ", kMaxStreamRate, " Hz"), std::nullopt};
  }
  return wide.value();
}

Result<StreamSettings> decode_stream_settings(napi_env env, napi_value value) {
  return decode_rates_and_channels<StreamSettings, std::uint32_t>(env, value, to_stream_rate);
}

namespace {

Result<StreamQualityCode> to_stream_quality(napi_env env, napi_value value) {
  std::int32_t code = 0;
  napi_status status = napi_get_value_int32(env, value, &code);
  if (status != napi_ok) return number_conversion_error(env, value, status, "i32");
  // Only 1 selects High; every other number, 0 or 2 alike, gives Lagrange.
  return code == 1 ? StreamQualityCode::High : StreamQualityCode::Lagrange;
}

// A value of another type and an unknown word get the same message. The comparison is exact, so
// "TPDF" is refused.
Result<DitherCode> to_dither(napi_env env, napi_value value) {
  auto type = type_of(env, value);
  if (!type.ok()) return type.take_error();
  if (type.value() == napi_string) {
    StringRead read = read_string(env, value);
    if (auto error = check(read.length_status, kDitherValueMessage)) return std::move(*error);
    if (auto error = check(read.bytes_status, kDitherValueMessage)) return std::move(*error);
    if (read.bytes == "none") return DitherCode::None;
    if (read.bytes == "tpdf") return DitherCode::Tpdf;
  }
  return BindingError{ErrorStatus::InvalidArg, kDitherValueMessage, std::nullopt};
}

}  // namespace

// `quality` is a value of its own and not a field of `options`. It is decoded after all the
// fields, so a bad option is reported ahead of a bad quality.
Result<StreamArgs> decode_stream_args(napi_env env, napi_value options, napi_value quality) {
  StreamArgs args;
  auto settings = decode_stream_settings(env, options);
  if (!settings.ok()) return settings.take_error();
  args.settings = settings.value();
  auto type = read_property(env, options, "type");
  if (!type.ok()) return type.take_error();
  // Absent, undefined and null all leave the default that StreamArgs gives the field; dither and
  // seed below follow the same rule.
  if (type.value()) {
    auto data_type = to_data_type(env, *type.value());
    if (!data_type.ok()) return data_type.take_error();
    args.type = data_type.value();
  }
  auto dither = read_property(env, options, "dither");
  if (!dither.ok()) return dither.take_error();
  if (dither.value()) {
    auto code = to_dither(env, *dither.value());
    if (!code.ok()) return code.take_error();
    args.dither = code.value();
  }
  auto seed = read_property(env, options, "seed");
  if (!seed.ok()) return seed.take_error();
  if (seed.value()) {
    // Any number is taken, wrapped into 32 bits: a seed of -1 becomes 4294967295.
    auto value = to_u32(env, *seed.value(), "u32");
    if (!value.ok()) return value.take_error();
    args.seed = value.value();
  }
  auto code = to_stream_quality(env, quality);
  if (!code.ok()) return code.take_error();
  args.quality = code.value();
  // Depends on two fields, so it waits until both are known. With `type` absent, the record's
  // default type is the one compared.
  if (args.dither == DitherCode::Tpdf && args.type != DataType::I16) {
    return BindingError{ErrorStatus::InvalidArg, kDitherTypeMessage, std::nullopt};
  }
  return args;
}

Result<FileResampleArgs> decode_file_args(napi_env env, napi_value object, Utf8Check utf8_check) {
  // decode_field calls its converter with the environment and the value only, so the check travels
  // in the capture.
  const auto path = [utf8_check](napi_env env, napi_value value) { return to_text(env, value, utf8_check); };
  FileResampleArgs args;
  // The settings are an object inside the object. An error in them names the inner field alone,
  // such as `channels`, without the outer name.
  auto settings = decode_field<ResampleSettings>(env, object, "argsAudioToReSample", decode_settings);
  if (!settings.ok()) return settings.take_error();
  args.args_audio_to_resample = settings.value();
  auto input = decode_field<std::string>(env, object, "inputRawPath", path);
  if (!input.ok()) return input.take_error();
  args.input_raw_path = input.take_value();
  auto output = decode_field<std::string>(env, object, "outputPath", path);
  if (!output.ok()) return output.take_error();
  args.output_path = output.take_value();
  auto type = decode_field<DataType>(env, object, "typeOfBinData", to_data_type);
  if (!type.ok()) return type.take_error();
  args.type_of_bin_data = type.value();
  return args;
}

Result<BufferResampleArgs> decode_buffer_args(napi_env env, napi_value object) {
  auto settings = decode_field<ResampleSettings>(env, object, "argsAudioToReSample", decode_settings);
  if (!settings.ok()) return settings.take_error();
  // Decoded last: bad settings return before a reference to the Buffer is made.
  auto buffer = decode_buffer_field(env, object, "inputBuffer");
  if (!buffer.ok()) return buffer.take_error();
  // The handle is moved into the record, so the Buffer's reference now lives as long as the record
  // does.
  return BufferResampleArgs{settings.value(), buffer.take_value()};
}

// Differs from decode_buffer_args in the field's name and the record's type; the handle is still a
// view of bytes, with its length in bytes and not in samples.
Result<Int16BufferResampleArgs> decode_int16_buffer_args(napi_env env, napi_value object) {
  auto settings = decode_field<ResampleSettings>(env, object, "argsAudioToReSample", decode_settings);
  if (!settings.ok()) return settings.take_error();
  auto buffer = decode_buffer_field(env, object, "inputInt16Buffer");
  if (!buffer.ok()) return buffer.take_error();
  return Int16BufferResampleArgs{settings.value(), buffer.take_value()};
}

}  // namespace ostrel::binding
