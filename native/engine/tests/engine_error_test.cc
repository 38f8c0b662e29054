// The texts of every engine error variant.
#include "engine/engine_error.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace ostrel::engine {
namespace {

// Checks the exact wording of engine errors, one table row per case. Each row wraps a setup or a
// run error in one variant, so a single parameterized test can serve both kinds; the test unwraps
// it, renders it with error_text and compares the whole string. Changing a message or its number
// formatting therefore means changing the matching row.
struct TextCase {
  const char* name;
  std::variant<EngineSetupError, EngineRunError> error;
  const char* text;
};

// Names the case in GoogleTest's output in place of a byte dump.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ErrorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextTest, RendersItsText) {
  const auto& error = GetParam().error;
  // The generic lambda is compiled once for each of the two error types, so overload resolution
  // picks the error_text that fits the one held.
  const std::string text = std::visit([](const auto& e) { return error_text(e); }, error);
  EXPECT_EQ(text, GetParam().text);
}

// NaN and infinity have no digits to print; the rows below expect "NaN" and "inf", with that
// capitalization.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The numbers pin the formatting too: 1000.0 prints without a fraction, -0.00001 without an
// exponent, and 1 / 1.1 with all the digits of 0.9090909090909091. In the count and length errors
// the expected value comes before the provided one, so {2, 3} reads "3 in input, expected 2".
INSTANTIATE_TEST_SUITE_P(
    AllVariants, ErrorTextTest,
    ::testing::Values(
        TextCase{"BadSampleRates", EngineSetupError{BadSampleRates{0, 48000}},
                 "Input and output sample rates must both be > 0. Provided input: 0, provided output: 48000"},
        TextCase{"BadMaxRelativeRatio", EngineSetupError{BadMaxRelativeRatio{0.5}},
                 "Invalid max_resample_ratio_relative provided: 0.5. max_resample_ratio_relative must be >= 1"},
        TextCase{"BadRatioZero", EngineSetupError{BadRatio{0.0}},
                 "Invalid resample_ratio provided: 0. resample_ratio must be > 0"},
        TextCase{"BadRatioSmallNegative", EngineSetupError{BadRatio{-0.00001}},
                 "Invalid resample_ratio provided: -0.00001. resample_ratio must be > 0"},
        TextCase{"RatioTooLarge", EngineSetupError{RatioTooLarge{1000.0, 512.0}},
                 "Invalid resample_ratio provided: 1000. resample_ratio must be <= 512"},
        TextCase{"RatioTooLargeNaN", EngineSetupError{RatioTooLarge{kNaN, 512.0}},
                 "Invalid resample_ratio provided: NaN. resample_ratio must be <= 512"},
        TextCase{"RatioTooLargeInf", EngineSetupError{RatioTooLarge{kInf, 512.0}},
                 "Invalid resample_ratio provided: inf. resample_ratio must be <= 512"},
        TextCase{"RatioOutsideRange", EngineRunError{RatioOutsideRange{2.0, 1.0, 1.1}},
                 "New resample ratio out of bounds. Provided ratio 2, original resample ratio 1, maximum relative "
                 "ratio 1.1, allowed absolute range 0.9090909090909091 to 1.1"},
        TextCase{"FixedRatioOnly", EngineRunError{FixedRatioOnly{}}, "Not possible to adjust a synchronous resampler"},
        TextCase{"InputChannelCountMismatch", EngineRunError{InputChannelCountMismatch{2, 3}},
                 "Wrong number of channels 3 in input, expected 2"},
        TextCase{"OutputChannelCountMismatch", EngineRunError{OutputChannelCountMismatch{2, 1}},
                 "Wrong number of channels 1 in output, expected 2"},
        TextCase{"FlagCountMismatch", EngineRunError{FlagCountMismatch{2, 0}},
                 "Wrong number of channels 0 in mask, expected 2"},
        TextCase{"InputTooShort", EngineRunError{InputTooShort{1, 1030, 1029}},
                 "Insufficient buffer size 1029 for input channel 1, expected 1030"},
        TextCase{"OutputTooShort", EngineRunError{OutputTooShort{0, 1024, 1000}},
                 "Insufficient buffer size 1000 for output channel 0, expected 1024"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::engine
