// PolynomialResampler: a fixed-ratio resampler for planar 32-bit float signals. Every run
// turns exactly frames_needed() input frames per channel into chunk_frames output frames per
// channel by Lagrange interpolation (degree 7 down to 0) at fractional read positions; the
// last HISTORY_FRAMES input frames of each channel and the read position carry over between
// runs, so consecutive runs form one continuous signal. Output frame k (from 0, over all
// runs) lies at input position -4 + (k + 1) / ratio; frames before the first input are zero.
//
// Limits: 0 < ratio <= chunk_frames / 2. One owner, one thread; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine_error.h"

namespace ostrel::engine {

// Points of the largest kernel.
inline constexpr std::size_t KERNEL_SPAN = 8;
// Earlier input frames kept in front of each channel buffer, twice the kernel span.
inline constexpr std::size_t HISTORY_FRAMES = 16;

enum class InterpolationOrder : std::uint8_t { Degree7 = 0, Degree5 = 1, Degree3 = 2, Degree1 = 3, Degree0 = 4 };

struct RunCounts {
  std::size_t frames_consumed = 0;
  std::size_t frames_produced = 0;
  bool operator==(const RunCounts&) const = default;
};

class PolynomialResampler {
 public:
  // Refuses, in this order: a ratio <= 0 (BadRatio), a ratio above chunk_frames / 2 or not a
  // number (RatioTooLarge), a max_resample_ratio_relative below 1 or not a number
  // (BadMaxRelativeRatio). Buffers too large to exist end in std::bad_alloc, as any failed
  // allocation does.
  static EngineResult<PolynomialResampler, EngineSetupError> create(double resample_ratio,
                                                                    double max_resample_ratio_relative,
                                                                    InterpolationOrder order,
                                                                    std::size_t chunk_frames,
                                                                    std::size_t channel_count);

  // Input frames per channel that the next run consumes.
  std::size_t frames_needed() const { return frames_needed_; }
  // Delay in output frames: trunc(4 * ratio).
  std::size_t delay_frames() const;

  // Consumes the first frames_needed() frames of every input and writes the first
  // chunk_frames elements of every output; longer sequences are not touched beyond that.
  // A refused run changes nothing.
  EngineResult<RunCounts, EngineRunError> run_chunk(std::span<const std::span<const float>> inputs,
                                                    std::span<const std::span<float>> outputs);
  // As run_chunk, for the end of a signal: inputs may be shorter than frames_needed() and are
  // padded with zeros. An input that is empty fails with InputTooShort (actual 0). Allocates.
  EngineResult<RunCounts, EngineRunError> run_final_chunk(std::span<const std::span<const float>> inputs,
                                                          std::span<const std::span<float>> outputs);

  std::size_t channel_count() const { return channel_count_; }
  std::size_t chunk_frames() const { return chunk_frames_; }
  double ratio() const { return ratio_; }
  // Read position of the most recent output frame, in input frames counted from the first
  // frame the next run receives.
  double position() const { return position_; }
  // Length of each channel buffer: history plus room for the largest run.
  std::size_t channel_buffer_length() const { return buffer_length_; }

 private:
  PolynomialResampler(double ratio, InterpolationOrder order, std::size_t chunk_frames, std::size_t channel_count,
                      std::size_t frames_needed, std::size_t buffer_length);

  std::optional<EngineRunError> check_run(std::span<const std::span<const float>> inputs,
                                          std::span<const std::span<float>> outputs) const;
  template <class Kernel>
  double interpolate_run(std::span<const std::span<float>> outputs, double start_step, double increment,
                         std::size_t frames);

  std::size_t channel_count_;
  std::size_t chunk_frames_;
  std::size_t frames_needed_;
  double position_ = -4.0;
  std::size_t filled_frames_;
  double ratio_;
  double goal_ratio_;
  InterpolationOrder order_;
  std::size_t buffer_length_;
  std::vector<std::vector<float>> channel_buffers_;
  std::vector<bool> active_flags_;

  // Per run, shared by all channels: for each output frame the buffer element of its first
  // point; rows of chunk_frames floats with the powers t^1 .. t^7 of each frame's fraction and
  // the kernel's weights. Sized once, at construction.
  std::vector<std::size_t> window_starts_;
  std::vector<float> powers_;
  std::vector<float> weights_;
};

// frames_needed after a run that ended at position, computed as
// ceil(((float(chunk_frames) / float(ratio)) + float(position)) + 8) + 2 in single precision
// (a negative value counting as 0), but never fewer than the next run's last window reaches:
// the single-precision estimate falls several frames short when chunk_frames / ratio is in the
// tens of millions.
std::size_t next_frames_needed(std::size_t chunk_frames, double ratio, double position);

}  // namespace ostrel::engine
