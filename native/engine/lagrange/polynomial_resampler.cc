// PolynomialResampler: construction and validation, the run operations and the frame count
// of the next run.
//
// A run's interpolation is three passes. The first walks the read positions (a serial chain
// of double additions, frame_walk.h) and stores, per output frame, the buffer element of its
// window and its fraction; the second turns the fractions into powers and weights, shared by
// all channels; the third runs one channel at a time over its planar buffer, one kernel
// evaluation per frame from consecutive samples. The degree-7 routines make the first two one
// pass. The first two depend on nothing but the position, so they run when the run begins;
// the third runs for whatever frames the input so far completes, as it arrives.
#include "engine/lagrange/polynomial_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/lagrange/degree7_routines.h"
#include "engine/lagrange/frame_walk.h"
#include "engine/lagrange/kernels.h"

namespace ostrel::engine {
namespace {

// Larger buffers than this could never be allocated; refusing them first keeps every size
// conversion below exact.
constexpr double kLargestBuffer = 9007199254740992.0;  // 2^53

// Elements no frame to come reads are dropped from the front of the buffers once this many
// have gathered: a move of what is left, rare enough to cost nothing. Runs shorter than this
// (every ratio above 1/16) never move anything.
constexpr std::size_t kCompactAfter = 1 << 16;

// Runs visit.template operator()<Kernel>() with the kernel record of `order`: the kernel is
// chosen once per call, not per frame.
template <class Visit>
decltype(auto) with_kernel(InterpolationOrder order, Visit&& visit) {
  switch (order) {
    case InterpolationOrder::Degree5:
      return visit.template operator()<Degree5Kernel>();
    case InterpolationOrder::Degree3:
      return visit.template operator()<Degree3Kernel>();
    case InterpolationOrder::Degree1:
      return visit.template operator()<Degree1Kernel>();
    case InterpolationOrder::Degree0:
      return visit.template operator()<Degree0Kernel>();
    case InterpolationOrder::Degree7:
      break;
  }
  return visit.template operator()<Degree7Kernel>();
}

// One channel over frames [0, frames) of a run's tables: frame f reads its window at
// window_starts[f] and column f of the rows (weights or powers), which are `stride` apart.
template <class Kernel>
void interpolate_channel(const float* buffer, const std::size_t* window_starts, const float* rows, float* out,
                         std::size_t frames, std::size_t stride) {
  for (std::size_t f = 0; f < frames; ++f) {
    out[f] = Kernel::evaluate(buffer + window_starts[f], rows + f, stride);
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
      ratio_(ratio),
      goal_ratio_(ratio),
      order_(order),
      buffer_length_(buffer_length),
      channel_buffers_(channel_count, std::vector<float>(HISTORY_FRAMES, 0.0f)),
      window_starts_(chunk_frames),
      powers_(chunk_frames * (KERNEL_SPAN - 1)),
      weights_(chunk_frames * KERNEL_SPAN) {}

std::size_t PolynomialResampler::delay_frames() const {
  return static_cast<std::size_t>(std::trunc(ratio_ * 8.0 * 0.5));
}

std::size_t PolynomialResampler::channel_buffer_size() const {
  return channel_buffers_.empty() ? 0 : channel_buffers_[0].size();
}

std::size_t PolynomialResampler::memory_bytes() const {
  std::size_t bytes = window_starts_.capacity() * sizeof(std::size_t) +
                      (powers_.capacity() + weights_.capacity()) * sizeof(float) +
                      channel_buffers_.capacity() * sizeof(std::vector<float>);
  for (const auto& buffer : channel_buffers_) bytes += buffer.capacity() * sizeof(float);
  return bytes;
}

std::size_t PolynomialResampler::kernel_points() const {
  return with_kernel(order_, []<class Kernel>() { return Kernel::kPoints; });
}

void PolynomialResampler::walk_run() {
  if (walked_) return;
  walked_ = true;
  end_position_ = with_kernel(order_, [this]<class Kernel>() { return walk_run_for<Kernel>(); });
}

template <class Kernel>
double PolynomialResampler::walk_run_for() {
  static_assert(Kernel::kPoints <= KERNEL_SPAN && Kernel::kPowers < KERNEL_SPAN);
  // The goal never differs from the ratio here, so the step does not change within a run.
  const double start_step = 1.0 / ratio_;
  const double end_step = 1.0 / goal_ratio_;
  const double increment = chunk_frames_ > 0 ? (end_step - start_step) / static_cast<double>(chunk_frames_) : 0.0;
  // The frame counts keep every window inside the HISTORY_FRAMES + frames_needed elements of the
  // run; the clamp makes that hold whatever the rounding of those counts.
  const auto last_start = static_cast<std::int64_t>(HISTORY_FRAMES + frames_needed_ - Kernel::kPoints);
  const auto first_point = static_cast<std::int64_t>(HISTORY_FRAMES) - static_cast<std::int64_t>(Kernel::kPointsBefore);

  const FrameWalk walk{position_, start_step, increment, first_point, last_start};
  float* fractions = powers_.data();
  if constexpr (std::is_same_v<Kernel, Degree7Kernel>) {
    // Each frame's eight weights side by side (weights_ frame by frame, not in rows), so that a
    // channel's window and its weights are two pairs of vector loads.
    return degree7_routines().walk_frames(walk, window_starts_.data(), fractions, weights_.data(), chunk_frames_);
  }
  const double end = walk_positions(walk, window_starts_.data(), fractions, chunk_frames_);
  power_rows<Kernel::kPowers>(powers_.data(), chunk_frames_, chunk_frames_);
  if constexpr (Kernel::kWeighted) Kernel::weigh(powers_.data(), weights_.data(), chunk_frames_, chunk_frames_);
  return end;
}

template <class Kernel>
void PolynomialResampler::interpolate_frames(std::span<const std::span<float>> outputs, std::size_t first,
                                             std::size_t count) {
  if constexpr (std::is_same_v<Kernel, Degree7Kernel>) {
    const Degree7Routines& routines = degree7_routines();
    for (std::size_t ch = 0; ch < channel_count_; ++ch) {
      routines.channel_outputs(channel_buffers_[ch].data(), window_starts_.data() + first,
                               weights_.data() + KERNEL_SPAN * first, outputs[ch].data(), count);
    }
  } else {
    const float* rows = Kernel::kWeighted ? weights_.data() : powers_.data();
    for (std::size_t ch = 0; ch < channel_count_; ++ch) {
      interpolate_channel<Kernel>(channel_buffers_[ch].data(), window_starts_.data() + first, rows + first,
                                  outputs[ch].data(), count, chunk_frames_);
    }
  }
}

void PolynomialResampler::reserve_elements(std::size_t end) {
  const std::size_t size = end - base_;
  for (auto& buffer : channel_buffers_) {
    if (buffer.size() < size) buffer.resize(size);
  }
}

std::span<float> PolynomialResampler::input_room(std::size_t channel, std::size_t frames) {
  walk_run();
  // A little more than asked for: pad_with_silence writes its zeros behind the input.
  reserve_elements(stored_end_ + frames + KERNEL_SPAN);
  return {channel_buffers_[channel].data() + (stored_end_ - base_), frames};
}

void PolynomialResampler::commit_input(std::size_t frames) {
  received_ += frames;
  stored_end_ += frames;
}

void PolynomialResampler::pad_with_silence() {
  if (padded_) return;
  walk_run();
  padded_ = true;
  // Elements from stored_end_ on read as zeros. A window that starts past stored_end_ holds
  // nothing else, so it may as well start at stored_end_, where KERNEL_SPAN written zeros
  // stand in for all of them: the same samples, the same weights, the same result.
  const std::size_t run_end = HISTORY_FRAMES + frames_needed_;
  const std::size_t zeros_end = std::min(stored_end_ + KERNEL_SPAN, run_end);
  reserve_elements(zeros_end);
  for (auto& buffer : channel_buffers_) {
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(stored_end_ - base_),
              buffer.begin() + static_cast<std::ptrdiff_t>(zeros_end - base_), 0.0f);
  }
  const std::size_t latest = stored_end_ - base_;
  for (std::size_t f = produced_; f < chunk_frames_; ++f) window_starts_[f] = std::min(window_starts_[f], latest);
}

std::size_t PolynomialResampler::frames_ready() {
  walk_run();
  if (padded_ || received_ == frames_needed_) {
    ready_ = chunk_frames_;
  } else {
    // Windows start in order, so the frames whose windows the input completes come first.
    const std::size_t points = kernel_points();
    const std::size_t available = stored_end_ - base_;
    const auto* first = window_starts_.data() + ready_;
    const auto* last = window_starts_.data() + chunk_frames_;
    ready_ = static_cast<std::size_t>(
        std::partition_point(first, last, [&](std::size_t start) { return start + points <= available; }) -
        window_starts_.data());
  }
  return ready_ - produced_;
}

std::size_t PolynomialResampler::produce(std::span<const std::span<float>> outputs, std::size_t max_frames) {
  const std::size_t count = std::min(max_frames, frames_ready());
  if (count > 0) {
    with_kernel(order_, [&]<class Kernel>() { interpolate_frames<Kernel>(outputs, produced_, count); });
    produced_ += count;
  }
  if (produced_ == chunk_frames_ && (padded_ || received_ == frames_needed_)) {
    end_run();
  } else {
    compact();
  }
  return count;
}

void PolynomialResampler::compact() {
  // The next run's history is elements [frames_needed_, frames_needed_ + HISTORY_FRAMES): never
  // dropped; nor is anything a frame still to come reads.
  std::size_t keep = frames_needed_;
  if (produced_ < chunk_frames_) keep = std::min(keep, base_ + window_starts_[produced_]);
  keep = std::min(keep, stored_end_);
  if (keep - base_ < kCompactAfter) return;
  const std::size_t drop = keep - base_;
  for (auto& buffer : channel_buffers_) {
    std::memmove(buffer.data(), buffer.data() + drop, (stored_end_ - keep) * sizeof(float));
  }
  for (std::size_t f = produced_; f < chunk_frames_; ++f) window_starts_[f] -= drop;
  base_ = keep;
}

void PolynomialResampler::end_run() {
  const std::size_t n = frames_needed_;
  // The last HISTORY_FRAMES frames of this run become the next run's history: elements
  // [n, n + HISTORY_FRAMES), zeros where the run was padded.
  for (auto& buffer : channel_buffers_) {
    if (n + HISTORY_FRAMES <= stored_end_) {
      // With fewer frames than the history in the run, source and destination overlap.
      std::memmove(buffer.data(), buffer.data() + (n - base_), HISTORY_FRAMES * sizeof(float));
    } else {
      for (std::size_t i = 0; i < HISTORY_FRAMES; ++i) {
        const std::size_t element = n + i;
        buffer[i] = element < stored_end_ ? buffer[element - base_] : 0.0f;
      }
    }
  }
  base_ = 0;
  stored_end_ = HISTORY_FRAMES;
  received_ = 0;
  padded_ = false;
  produced_ = 0;
  ready_ = 0;

  position_ = end_position_ - static_cast<double>(n);
  ratio_ = goal_ratio_;
  // The next count stays far below the buffer's room (about twice the first count) for every
  // ratio the constructor accepts; the bound keeps a run's input inside that room regardless.
  frames_needed_ = std::min(next_frames_needed(chunk_frames_, ratio_, position_), buffer_length_ - HISTORY_FRAMES);
  walked_ = false;
}

std::optional<EngineRunError> PolynomialResampler::check_outputs(std::span<const std::span<float>> outputs) const {
  if (outputs.size() != channel_count_) return OutputChannelCountMismatch{channel_count_, outputs.size()};
  for (std::size_t ch = 0; ch < channel_count_; ++ch) {
    if (outputs[ch].size() < chunk_frames_) return OutputTooShort{ch, chunk_frames_, outputs[ch].size()};
  }
  return std::nullopt;
}

EngineResult<RunCounts, EngineRunError> PolynomialResampler::run_chunk(std::span<const std::span<const float>> inputs,
                                                                       std::span<const std::span<float>> outputs) {
  if (inputs.size() != channel_count_) return EngineRunError{InputChannelCountMismatch{channel_count_, inputs.size()}};
  const std::size_t n = frames_needed_;
  for (std::size_t ch = 0; ch < channel_count_; ++ch) {
    if (inputs[ch].size() < n) return EngineRunError{InputTooShort{ch, n, inputs[ch].size()}};
  }
  if (auto error = check_outputs(outputs)) return std::move(*error);

  for (std::size_t ch = 0; ch < channel_count_; ++ch) std::copy_n(inputs[ch].data(), n, input_room(ch, n).data());
  commit_input(n);
  produce(outputs, chunk_frames_);
  return RunCounts{n, chunk_frames_};
}

EngineResult<RunCounts, EngineRunError> PolynomialResampler::run_final_chunk(
    std::span<const std::span<const float>> inputs, std::span<const std::span<float>> outputs) {
  const std::size_t n = frames_needed_;
  // The frames of each channel that are real; the rest of the run is silence. An input with
  // nothing left is refused rather than read as silence.
  std::size_t longest = 0;
  for (std::size_t ch = 0; ch < std::min(inputs.size(), channel_count_); ++ch) {
    const std::size_t k = std::min(inputs[ch].size(), n);
    if (k == 0) return EngineRunError{InputTooShort{ch, n, 0}};
    longest = std::max(longest, k);
  }
  if (auto error = check_outputs(outputs)) return std::move(*error);

  for (std::size_t ch = 0; ch < channel_count_; ++ch) {
    const std::span<float> room = input_room(ch, longest);
    const std::size_t k = ch < inputs.size() ? std::min(inputs[ch].size(), longest) : 0;
    if (k > 0) std::copy_n(inputs[ch].data(), k, room.data());
    std::fill(room.begin() + static_cast<std::ptrdiff_t>(k), room.end(), 0.0f);
  }
  commit_input(longest);
  pad_with_silence();
  produce(outputs, chunk_frames_);
  return RunCounts{n, chunk_frames_};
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
