// PolynomialResampler: construction and validation, the run operations and the frame count
// of the next run.
//
// A run's interpolation is three passes. The first walks the read positions (a serial chain
// of double additions, frame_walk.h) and stores, per output frame, the buffer element of its
// window and its fraction; the second turns the fractions into powers and weights, shared by
// all channels; the third runs one channel at a time over its planar buffer, one kernel
// evaluation per frame from consecutive samples. The degree-7 routines make the first two one
// pass. Nothing is allocated per run but in run_final_chunk.
#include "engine/polynomial_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/degree7_routines.h"
#include "engine/frame_walk.h"
#include "engine/kernels.h"

namespace ostrel::engine {
namespace {

// Larger buffers than this could never be allocated; refusing them first keeps every size
// conversion below exact.
constexpr double kLargestBuffer = 9007199254740992.0;  // 2^53

// One channel of a run: frame f reads its window at window_starts[f] and column f of the
// rows (weights or powers) of all frames.
template <class Kernel>
void interpolate_channel(const float* buffer, const std::size_t* window_starts, const float* rows, float* out,
                         std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    out[f] = Kernel::evaluate(buffer + window_starts[f], rows + f, frames);
  }
}

}  // namespace

EngineResult<PolynomialResampler, EngineSetupError> PolynomialResampler::create(double resample_ratio,
                                                                                double max_resample_ratio_relative,
                                                                                InterpolationOrder order,
                                                                                std::size_t chunk_frames,
                                                                                std::size_t channel_count) {
  if (resample_ratio <= 0.0) return EngineSetupError{BadRatio{resample_ratio}};
  const double limit = static_cast<double>(chunk_frames) / 2.0;
  if (!(resample_ratio <= limit)) return EngineSetupError{RatioTooLarge{resample_ratio, limit}};
  if (!(max_resample_ratio_relative >= 1.0)) {
    return EngineSetupError{BadMaxRelativeRatio{max_resample_ratio_relative}};
  }

  const double frames_needed = std::ceil(static_cast<double>(chunk_frames) / resample_ratio) + 6.0;
  const double buffer_length =
      std::trunc((max_resample_ratio_relative + 1.0) * frames_needed) + static_cast<double>(HISTORY_FRAMES);
  if (!(buffer_length <= kLargestBuffer) || static_cast<double>(chunk_frames) * KERNEL_SPAN > kLargestBuffer) {
    throw std::bad_alloc();
  }
  return PolynomialResampler(resample_ratio, order, chunk_frames, channel_count,
                             static_cast<std::size_t>(frames_needed), static_cast<std::size_t>(buffer_length));
}

PolynomialResampler::PolynomialResampler(double ratio, InterpolationOrder order, std::size_t chunk_frames,
                                         std::size_t channel_count, std::size_t frames_needed,
                                         std::size_t buffer_length)
    : channel_count_(channel_count),
      chunk_frames_(chunk_frames),
      frames_needed_(frames_needed),
      filled_frames_(frames_needed),
      ratio_(ratio),
      goal_ratio_(ratio),
      order_(order),
      buffer_length_(buffer_length),
      channel_buffers_(channel_count, std::vector<float>(buffer_length, 0.0f)),
      active_flags_(channel_count, true),
      window_starts_(chunk_frames),
      powers_(chunk_frames * (KERNEL_SPAN - 1)),
      weights_(chunk_frames * KERNEL_SPAN) {}

std::size_t PolynomialResampler::delay_frames() const {
  return static_cast<std::size_t>(std::trunc(ratio_ * 8.0 * 0.5));
}

std::optional<EngineRunError> PolynomialResampler::check_run(std::span<const std::span<const float>> inputs,
                                                             std::span<const std::span<float>> outputs) const {
  if (inputs.size() != channel_count_) return InputChannelCountMismatch{channel_count_, inputs.size()};
  if (active_flags_.size() != channel_count_) return FlagCountMismatch{channel_count_, active_flags_.size()};
  for (std::size_t ch = 0; ch < channel_count_; ++ch) {
    if (active_flags_[ch] && inputs[ch].size() < frames_needed_) {
      return InputTooShort{ch, frames_needed_, inputs[ch].size()};
    }
  }
  if (outputs.size() != channel_count_) return OutputChannelCountMismatch{channel_count_, outputs.size()};
  for (std::size_t ch = 0; ch < channel_count_; ++ch) {
    if (active_flags_[ch] && outputs[ch].size() < chunk_frames_) {
      return OutputTooShort{ch, chunk_frames_, outputs[ch].size()};
    }
  }
  return std::nullopt;
}

EngineResult<RunCounts, EngineRunError> PolynomialResampler::run_chunk(std::span<const std::span<const float>> inputs,
                                                                       std::span<const std::span<float>> outputs) {
  std::fill(active_flags_.begin(), active_flags_.end(), true);
  if (auto error = check_run(inputs, outputs)) return std::move(*error);

  const double start_step = 1.0 / ratio_;
  const double end_step = 1.0 / goal_ratio_;
  const double increment = chunk_frames_ > 0 ? (end_step - start_step) / static_cast<double>(chunk_frames_) : 0.0;

  // The last HISTORY_FRAMES frames seen so far move to the front; with fewer frames filled
  // than that, source and destination overlap.
  for (auto& buffer : channel_buffers_) {
    std::memmove(buffer.data(), buffer.data() + filled_frames_, HISTORY_FRAMES * sizeof(float));
  }
  const std::size_t n = frames_needed_;
  filled_frames_ = n;
  for (std::size_t ch = 0; ch < channel_count_; ++ch) {
    if (active_flags_[ch]) std::copy_n(inputs[ch].data(), n, channel_buffers_[ch].data() + HISTORY_FRAMES);
  }

  double end_position = position_;
  switch (order_) {
    case InterpolationOrder::Degree7:
      end_position = interpolate_run<Degree7Kernel>(outputs, start_step, increment, n);
      break;
    case InterpolationOrder::Degree5:
      end_position = interpolate_run<Degree5Kernel>(outputs, start_step, increment, n);
      break;
    case InterpolationOrder::Degree3:
      end_position = interpolate_run<Degree3Kernel>(outputs, start_step, increment, n);
      break;
    case InterpolationOrder::Degree1:
      end_position = interpolate_run<Degree1Kernel>(outputs, start_step, increment, n);
      break;
    case InterpolationOrder::Degree0:
      end_position = interpolate_run<Degree0Kernel>(outputs, start_step, increment, n);
      break;
  }

  position_ = end_position - static_cast<double>(n);
  ratio_ = goal_ratio_;
  // The next count stays far below the buffer's room (about twice the first count) for every
  // ratio the constructor accepts; the bound keeps the input copy inside the buffer regardless.
  frames_needed_ = std::min(next_frames_needed(chunk_frames_, ratio_, position_), buffer_length_ - HISTORY_FRAMES);
  return RunCounts{n, chunk_frames_};
}

template <class Kernel>
double PolynomialResampler::interpolate_run(std::span<const std::span<float>> outputs, double start_step,
                                            double increment, std::size_t frames) {
  static_assert(Kernel::kPoints <= KERNEL_SPAN && Kernel::kPowers < KERNEL_SPAN);
  // The frame counts keep every window inside the HISTORY_FRAMES + frames elements this run
  // filled; the clamp makes that hold whatever the rounding of those counts.
  const auto last_start = static_cast<std::int64_t>(HISTORY_FRAMES + frames - Kernel::kPoints);
  const auto first_point = static_cast<std::int64_t>(HISTORY_FRAMES) - static_cast<std::int64_t>(Kernel::kPointsBefore);

  const FrameWalk walk{position_, start_step, increment, first_point, last_start};
  float* fractions = powers_.data();
  if constexpr (std::is_same_v<Kernel, Degree7Kernel>) {
    // The driver's kernel, through routines vectorised by hand: each frame's eight weights side
    // by side (weights_ frame by frame, not in rows), so that a channel's window and its weights
    // are two pairs of vector loads.
    const Degree7Routines& routines = degree7_routines();
    const double end = routines.walk_frames(walk, window_starts_.data(), fractions, weights_.data(), chunk_frames_);
    for (std::size_t ch = 0; ch < channel_count_; ++ch) {
      if (active_flags_[ch]) {
        routines.channel_outputs(channel_buffers_[ch].data(), window_starts_.data(), weights_.data(),
                                 outputs[ch].data(), chunk_frames_);
      }
    }
    return end;
  }

  const double end = walk_positions(walk, window_starts_.data(), fractions, chunk_frames_);
  power_rows<Kernel::kPowers>(powers_.data(), chunk_frames_, chunk_frames_);
  const float* rows = powers_.data();
  if constexpr (Kernel::kWeighted) {
    Kernel::weigh(powers_.data(), weights_.data(), chunk_frames_, chunk_frames_);
    rows = weights_.data();
  }

  for (std::size_t ch = 0; ch < channel_count_; ++ch) {
    if (active_flags_[ch]) {
      interpolate_channel<Kernel>(channel_buffers_[ch].data(), window_starts_.data(), rows, outputs[ch].data(),
                                  chunk_frames_);
    }
  }
  return end;
}

EngineResult<RunCounts, EngineRunError> PolynomialResampler::run_final_chunk(
    std::span<const std::span<const float>> inputs, std::span<const std::span<float>> outputs) {
  const std::size_t n = frames_needed_;
  std::vector<std::vector<float>> padded(channel_count_, std::vector<float>(n, 0.0f));
  for (std::size_t ch = 0; ch < std::min(inputs.size(), channel_count_); ++ch) {
    const std::size_t k = std::min(inputs[ch].size(), n);
    if (k > 0) {
      std::copy_n(inputs[ch].data(), k, padded[ch].data());
    } else {
      // An input with nothing left is refused by the run (InputTooShort, actual 0) rather
      // than read as silence.
      padded[ch].clear();
    }
  }
  const std::vector<std::span<const float>> views(padded.begin(), padded.end());
  return run_chunk(views, outputs);
}

std::size_t next_frames_needed(std::size_t chunk_frames, double ratio, double position) {
  const float estimate =
      ((static_cast<float>(chunk_frames) / static_cast<float>(ratio)) + static_cast<float>(position)) + 8.0f;
  const float rounded = std::ceil(estimate);
  const std::size_t frames = (rounded > 0.0f ? static_cast<std::size_t>(rounded) : 0) + 2;

  // The next run's last output frame lies at position + chunk_frames / ratio, up to the
  // rounding of its chunk_frames double-precision additions (half an ulp of the sum each);
  // its window ends KERNEL_SPAN / 2 frames past the floor of that and must lie inside the
  // frames the run is given.
  const double reach = position + static_cast<double>(chunk_frames) * (1.0 / ratio);
  const double rounding =
      std::ldexp(std::fabs(reach) + static_cast<double>(HISTORY_FRAMES), -50) * static_cast<double>(chunk_frames + 1);
  const double least = std::floor(reach + rounding) + static_cast<double>(KERNEL_SPAN / 2 + 1);
  return least > static_cast<double>(frames) ? static_cast<std::size_t>(least) : frames;
}

}  // namespace ostrel::engine
