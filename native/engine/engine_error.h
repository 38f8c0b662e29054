// The engine's errors as values: EngineSetupError (a refused construction) and EngineRunError
// (a refused run), each a variant of small records with one text function, and EngineResult,
// a value or the error that stopped its making.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace ostrel::engine {

struct BadSampleRates {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  bool operator==(const BadSampleRates&) const = default;
};

struct BadMaxRelativeRatio {
  double value = 0.0;
  bool operator==(const BadMaxRelativeRatio&) const = default;
};

struct BadRatio {
  double value = 0.0;
  bool operator==(const BadRatio&) const = default;
};

// Above chunk_frames / 2 a run's output advances less than the two frames every run consumes,
// so the read position would drift below the history.
struct RatioTooLarge {
  double value = 0.0;
  double limit = 0.0;
  bool operator==(const RatioTooLarge&) const = default;
};

// The band-limited converter takes whole rates from 1 Hz to its highest (768000 Hz).
struct SampleRateOutOfRange {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t highest = 0;
  bool operator==(const SampleRateOutOfRange&) const = default;
};

// Its filter grows with the input-to-output ratio; past `limit` to 1 it would not fit.
struct DownsamplingTooSteep {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t limit = 0;
  bool operator==(const DownsamplingTooSteep&) const = default;
};

struct NoChannels {
  bool operator==(const NoChannels&) const = default;
};

using EngineSetupError = std::variant<BadSampleRates, BadMaxRelativeRatio, BadRatio, RatioTooLarge,
                                      SampleRateOutOfRange, DownsamplingTooSteep, NoChannels>;

// Kept for callers that retune a running engine; never raised here: the ratio is fixed at create().
struct RatioOutsideRange {
  double provided = 0.0;
  double initial = 0.0;
  double maximum_relative = 0.0;
  bool operator==(const RatioOutsideRange&) const = default;
};

// Kept for callers that ask to adjust the ratio; never raised here: no call offers to adjust it.
struct FixedRatioOnly {
  bool operator==(const FixedRatioOnly&) const = default;
};

struct InputChannelCountMismatch {
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  bool operator==(const InputChannelCountMismatch&) const = default;
};

struct OutputChannelCountMismatch {
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  bool operator==(const OutputChannelCountMismatch&) const = default;
};

// Kept for callers that pass a per-channel mask; never raised here: no run takes a mask.
struct FlagCountMismatch {
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  bool operator==(const FlagCountMismatch&) const = default;
};

struct InputTooShort {
  std::uint64_t channel = 0;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  bool operator==(const InputTooShort&) const = default;
};

struct OutputTooShort {
  std::uint64_t channel = 0;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  bool operator==(const OutputTooShort&) const = default;
};

// Planar pieces hold the same number of frames in every channel.
struct InputLengthMismatch {
  std::uint64_t channel = 0;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  bool operator==(const InputLengthMismatch&) const = default;
};

struct OutputLengthMismatch {
  std::uint64_t channel = 0;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  bool operator==(const OutputLengthMismatch&) const = default;
};

// Once a stream has been flushed, its input is over until a reset.
struct InputAfterFlush {
  bool operator==(const InputAfterFlush&) const = default;
};

using EngineRunError = std::variant<RatioOutsideRange, FixedRatioOnly, InputChannelCountMismatch,
                                    OutputChannelCountMismatch, FlagCountMismatch, InputTooShort, OutputTooShort,
                                    InputLengthMismatch, OutputLengthMismatch, InputAfterFlush>;

// The texts shown to the caller; floats in the error-text notation (0, 1.5, inf, NaN).
std::string error_text(const EngineSetupError& error);
std::string error_text(const EngineRunError& error);

// A value or the error that stopped its making.
template <class T, class E>
class EngineResult {
 public:
  EngineResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  EngineResult(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace ostrel::engine
