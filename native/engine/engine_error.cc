// The texts of the engine's setup and run errors.
#include "engine/engine_error.h"

#include "text/format.h"

namespace ostrel::engine {
namespace {

using text::format_error_float;
using text::str_cat;

// Stands for one overload per alternative in std::visit.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Lets Overloaded{...} deduce its Handlers from the lambdas, whose types cannot be written out.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

// std::visit picks the handler by the type of the stored alternative. An alternative that no
// handler accepts does not compile, so a new setup error needs its text here. The handlers must
// all return the same type, which is why a fixed text is wrapped in std::string.
std::string error_text(const EngineSetupError& error) {
  return std::visit(
      Overloaded{
          [](const BadSampleRates& e) {
            return str_cat("Input and output sample rates must both be > 0. Provided input: ", e.input,
                           ", provided output: ", e.output);
          },
          [](const BadMaxRelativeRatio& e) {
            return str_cat("Invalid max_resample_ratio_relative provided: ", format_error_float(e.value),
                           ". max_resample_ratio_relative must be >= 1");
          },
          [](const BadRatio& e) {
            return str_cat("Invalid resample_ratio provided: ", format_error_float(e.value),
                           ". resample_ratio must be > 0");
          },
          [](const RatioTooLarge& e) {
            // Opens with the same words as BadRatio; only the bound after the value tells the two
            // apart.
            return str_cat("Invalid resample_ratio provided: ", format_error_float(e.value),
                           ". resample_ratio must be <= ", format_error_float(e.limit));
          },
          [](const SampleRateOutOfRange& e) {
            // The upper bound is printed from the error itself, so the text follows whatever limit
            // the engine applied.
            return str_cat("Input and output sample rates must both be whole numbers from 1 to ", e.highest,
                           ". Provided input: ", e.input, ", provided output: ", e.output);
          },
          [](const DownsamplingTooSteep& e) {
            // The limit is a factor between the rates, not a rate. With a limit of 256, an input
            // of 48000 and an output of 100 are 480 times apart and would be reported here.
            return str_cat("Input sample rate ", e.input, " is more than ", e.limit, " times the output sample rate ",
                           e.output);
          },
          [](const NoChannels&) { return std::string("Channel count must be at least 1"); },
      },
      error);
}

// Works as the setup overload does, over the errors of a running engine.
std::string error_text(const EngineRunError& error) {
  return std::visit(
      Overloaded{
          [](const RatioOutsideRange& e) {
            // The error carries no absolute bounds; they are worked out here from the initial
            // ratio. An initial ratio of 2 with a maximum relative ratio of 4 gives a range from 2
            // / 4 = 0.5 to 2 * 4 = 8.
            return str_cat("New resample ratio out of bounds. Provided ratio ", format_error_float(e.provided),
                           ", original resample ratio ", format_error_float(e.initial), ", maximum relative ratio ",
                           format_error_float(e.maximum_relative), ", allowed absolute range ",
                           format_error_float(e.initial / e.maximum_relative), " to ",
                           format_error_float(e.initial * e.maximum_relative));
          },
          [](const FixedRatioOnly&) { return std::string("Not possible to adjust a synchronous resampler"); },
          [](const InputChannelCountMismatch& e) {
            return str_cat("Wrong number of channels ", e.actual, " in input, expected ", e.expected);
          },
          [](const OutputChannelCountMismatch& e) {
            return str_cat("Wrong number of channels ", e.actual, " in output, expected ", e.expected);
          },
          [](const FlagCountMismatch& e) {
            // The flags are called a mask in the message.
            return str_cat("Wrong number of channels ", e.actual, " in mask, expected ", e.expected);
          },
          [](const InputTooShort& e) {
            // The channel is printed as stored, with no 1 added. Actual 100, channel 1 and
            // expected 128 read "Insufficient buffer size 100 for input channel 1, expected 128".
            return str_cat("Insufficient buffer size ", e.actual, " for input channel ", e.channel, ", expected ",
                           e.expected);
          },
          [](const OutputTooShort& e) {
            return str_cat("Insufficient buffer size ", e.actual, " for output channel ", e.channel, ", expected ",
                           e.expected);
          },
          [](const InputLengthMismatch& e) {
            // Worded for a length that differs from the expected one, where InputTooShort speaks
            // of a buffer that is too small.
            return str_cat("Input channel ", e.channel, " holds ", e.actual, " frames, expected ", e.expected);
          },
          [](const OutputLengthMismatch& e) {
            return str_cat("Output channel ", e.channel, " holds ", e.actual, " frames, expected ", e.expected);
          },
          [](const InputAfterFlush&) { return std::string("Input after the end of the stream: reset it first"); },
      },
      error);
}

}  // namespace ostrel::engine
