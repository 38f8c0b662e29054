// The 2:1 half-band stages: their design, the plan of stages for a rate pair, and the stream.
#include "engine/sinc/half_band.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ostrel::engine {
namespace {

// Below the final stage's own 133 dB, so that its figures stay the converter's.
constexpr double kAttenuationDb = 140.0;
// Pairs of frames taken per refill, beyond the window.
constexpr std::size_t kRefillPairs = 2048;
// A chain of stages is used only when it saves at least this fraction of the multiply-adds: each
// stage is one more pass over the frames.
constexpr double kWorthIt = 0.9;

std::int64_t floor_half(std::int64_t n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

// L, the odd taps on each side, for the stage from rate_in before a final stage to rate_out.
std::size_t half_band_half_odd(double rate_in, double rate_out) {
  // The transition, in cycles per input frame: from rate_out / 2 to rate_in / 2 - rate_out / 2.
  const double width = (rate_in / 2.0 - rate_out) / rate_in;
  const double span = (kAttenuationDb - 7.95) / (2.285 * 2.0 * std::numbers::pi * width);  // Kaiser's length
  const auto quarter = static_cast<std::size_t>(std::ceil(span / 4.0));
  // 2L taps: whole vectors.
  const std::size_t quantum = kSincTapMultiple / 2;
  return std::max<std::size_t>(quantum, (quarter + quantum - 1) / quantum * quantum);
}

}  // namespace

double HalfBandDesign::tap(std::int64_t n) const {
  if (n == 0) return 0.5;
  const std::int64_t a = n < 0 ? -n : n;
  if (a % 2 == 0 || a > static_cast<std::int64_t>(2 * half_odd - 1)) return 0.0;
  return odd[static_cast<std::size_t>((a - 1) / 2)];
}

HalfBandDesign half_band_design(double rate_in, double rate_out) {
  HalfBandDesign design;
  design.half_odd = half_band_half_odd(rate_in, rate_out);
  const std::size_t L = design.half_odd;
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  const double reach = 2.0 * static_cast<double>(L);
  double sum = 0.0;
  for (std::size_t i = 0; i < L; ++i) {
    const double n = static_cast<double>(2 * i + 1);
    const double r = n / reach;
    const double window = bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
    const double sign = i % 2 == 0 ? 1.0 : -1.0;  // sin(pi n / 2)
    design.odd.push_back(sign / (std::numbers::pi * n) * window);
    sum += 2.0 * design.odd.back();
  }
  // Unit gain at 0 Hz: the odd taps sum to 1/2, as h[0] is.
  for (double& value : design.odd) value *= 0.5 / sum;
  design.row = AlignedFloats(design.taps());
  for (std::size_t m = 0; m < design.taps(); ++m) {
    const auto n = static_cast<std::int64_t>(2 * L) - 1 - 2 * static_cast<std::int64_t>(m);
    design.row.data()[m] = static_cast<float>(design.tap(n));
  }
  return design;
}

std::vector<HalfBandDesign> plan_half_bands(std::uint32_t rate_in, std::uint32_t rate_out) {
  // Multiply-adds per output frame of the stages from rate_in on, the first `count` of them 2:1.
  const auto cost = [rate_out](std::uint32_t rate, std::size_t count) {
    double total = 0.0;
    for (std::size_t i = 0; i < count; ++i, rate /= 2) {
      total += static_cast<double>(2 * half_band_half_odd(rate, rate_out)) * (rate / 2.0) / rate_out;
    }
    return total + static_cast<double>(sinc_design(rate, rate_out).taps());
  };
  std::size_t best = 0;
  double best_cost = cost(rate_in, 0);
  std::uint32_t rate = rate_in;
  for (std::size_t count = 1; rate % 2 == 0 && rate / 2 > rate_out; ++count, rate /= 2) {
    const double c = cost(rate_in, count);
    if (c < kWorthIt * best_cost) best = count, best_cost = c;
  }
  std::vector<HalfBandDesign> plan;
  rate = rate_in;
  for (std::size_t i = 0; i < best; ++i, rate /= 2) plan.push_back(half_band_design(rate, rate_out));
  return plan;
}

HalfBandStage::HalfBandStage(HalfBandDesign design, std::size_t channel_count, std::int64_t first_output,
                             bool input_silent_before_zero)
    : design_(std::move(design)),
      channel_count_(channel_count),
      first_output_(first_output),
      silent_before_zero_(input_silent_before_zero),
      capacity_(design_.taps() + kRefillPairs + static_cast<std::size_t>(std::max<std::int64_t>(-first_output, 0))) {
  reset();
}

std::int64_t HalfBandStage::outputs_from(std::int64_t input_end) const {
  return floor_half(input_end) - static_cast<std::int64_t>(design_.half_odd) + 1;
}

std::int64_t HalfBandStage::inputs_for(std::int64_t output_end) const {
  return 2 * (output_end + static_cast<std::int64_t>(design_.half_odd) - 1);
}

std::int64_t HalfBandStage::outputs_touched(std::int64_t input_end) const {
  return floor_half(input_end + 2 * static_cast<std::int64_t>(design_.half_odd));
}

void HalfBandStage::reset() {
  for (auto* planes : {&odd_, &even_}) {
    planes->resize(channel_count_);
    for (auto& plane : *planes) {
      if (plane.size() != capacity_) plane.assign(capacity_, 0.0f);
    }
  }
  pair_base_ = first_output_ - static_cast<std::int64_t>(design_.half_odd);
  next_ = first_output_;
  if (silent_before_zero_) {
    // The pairs before frame 0 are silence, present from the start.
    pair_base_ = std::min<std::int64_t>(pair_base_, 0);
    const auto silent = static_cast<std::size_t>(-pair_base_);
    for (auto* planes : {&odd_, &even_}) {
      for (auto& plane : *planes) std::fill(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(silent), 0.0f);
    }
    input_end_ = 0;
  } else {
    input_end_ = 2 * pair_base_;
  }
}

void HalfBandStage::release_buffers() {
  for (auto* planes : {&odd_, &even_}) {
    for (auto& plane : *planes) std::vector<float>().swap(plane);
  }
}

std::size_t HalfBandStage::memory_bytes() const {
  std::size_t bytes = design_.row.size() * sizeof(float) + design_.odd.capacity() * sizeof(double) +
                      (odd_.capacity() + even_.capacity()) * sizeof(std::vector<float>);
  for (const auto* planes : {&odd_, &even_}) {
    for (const auto& plane : *planes) bytes += plane.capacity() * sizeof(float);
  }
  return bytes;
}

void HalfBandStage::compact() {
  // The next output's window starts at odd frame next_ - L.
  const std::int64_t keep = next_ - static_cast<std::int64_t>(design_.half_odd);
  const std::int64_t drop = keep - pair_base_;
  if (drop <= 0) return;
  const std::int64_t present = floor_half(input_end_ + 1) - pair_base_;  // even frames in
  const std::size_t moved = static_cast<std::size_t>(std::max<std::int64_t>(present - drop, 0));
  for (auto* planes : {&odd_, &even_}) {
    for (auto& plane : *planes) std::memmove(plane.data(), plane.data() + drop, moved * sizeof(float));
  }
  pair_base_ = keep;
}

std::size_t HalfBandStage::room() {
  compact();
  const std::int64_t room = 2 * (pair_base_ + static_cast<std::int64_t>(capacity_)) - input_end_;
  return static_cast<std::size_t>(std::max<std::int64_t>(room, 0));
}

template <class Source>
void HalfBandStage::push_frames(Source source, std::size_t frames) {
  if (frames == 0) return;
  // An odd first frame completes a pair; then whole pairs; then perhaps an even frame alone.
  const std::size_t lead = input_end_ % 2 != 0 ? 1 : 0;
  const auto first_pair = static_cast<std::size_t>(floor_half(input_end_ + static_cast<std::int64_t>(lead)) - pair_base_);
  const std::size_t pairs = (frames - lead) / 2;
  const bool tail = (frames - lead) % 2 != 0;
  for (std::size_t c = 0; c < channel_count_; ++c) {
    const float* in = source(c);
    float* odd = odd_[c].data();
    float* even = even_[c].data() + first_pair;
    if (in == nullptr) {
      if (lead) odd[first_pair - 1] = 0.0f;
      std::fill(odd + first_pair, odd + first_pair + pairs, 0.0f);
      std::fill(even, even + pairs + (tail ? 1 : 0), 0.0f);
      continue;
    }
    if (lead) odd[first_pair - 1] = in[0];
    const float* from = in + lead;
    float* odd_run = odd + first_pair;
    for (std::size_t i = 0; i < pairs; ++i) {
      even[i] = 0.5f * from[2 * i];
      odd_run[i] = from[2 * i + 1];
    }
    if (tail) even[pairs] = 0.5f * from[2 * pairs];
  }
  input_end_ += static_cast<std::int64_t>(frames);
}

void HalfBandStage::push(std::span<const std::span<const float>> inputs, std::size_t offset, std::size_t frames) {
  push_frames([&](std::size_t c) { return inputs.empty() ? nullptr : inputs[c].data() + offset; }, frames);
}

void HalfBandStage::push(std::span<const float* const> inputs, std::size_t frames) {
  push_frames([&](std::size_t c) { return inputs[c]; }, frames);
}

std::size_t HalfBandStage::ready() const {
  return static_cast<std::size_t>(std::max<std::int64_t>(outputs_from(input_end_) - next_, 0));
}

std::size_t HalfBandStage::run(std::span<float* const> outs, std::size_t frames, const SincRoutines& routines) {
  const std::size_t count = std::min(frames, ready());
  const std::size_t taps = design_.taps();
  const auto window = static_cast<std::size_t>(next_ - static_cast<std::int64_t>(design_.half_odd) - pair_base_);
  const auto centre = static_cast<std::size_t>(next_ - pair_base_);
  for (std::size_t c = 0; c < channel_count_; ++c) {
    routines.fir_outputs(odd_[c].data() + window, design_.row.data(), taps, outs[c], count);
    const float* even = even_[c].data() + centre;
    for (std::size_t i = 0; i < count; ++i) outs[c][i] += even[i];
  }
  next_ += static_cast<std::int64_t>(count);
  return count;
}

}  // namespace ostrel::engine
