// SincResampler: set-up, the block loop, and the frame counts.
//
// With an exact table, positions and rows repeat every cycle: their offsets and rows are laid
// out once, and stretches of the cycle run from them, each channel pair (or the last channel)
// over its planar buffer, several cycles at once where they can: one row read for up to four
// sums, or eight with the wide loops.
// With a cubic table, a block walks up to block_frames_ read positions with integer steps,
// storing per frame the buffer element of its first tap and its segment and fraction, computes
// the block's rows into cubic_rows_, and then runs the channels over the block.
#include "engine/sinc/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ostrel::engine {
namespace {

// Output frames per block: the per-frame vectors stay in the first-level cache.
constexpr std::size_t kBlockFrames = 256;
// Exact cycles span at least this many frames, so that short phase cycles still make long runs.
constexpr std::size_t kShortestCycle = 128;
// Floats of computed cubic rows per block at most.
constexpr std::size_t kCubicScratch = 1 << 15;
// Input frames taken per refill, beyond what the filter keeps.
constexpr std::size_t kRefillFrames = 4096;

// An exact table's cycle: whole phase cycles, at least kShortestCycle frames, and the input
// frames it advances.
struct CycleShape {
  std::size_t frames;
  std::size_t step;
};

CycleShape cycle_shape(const SincDesign& design) {
  const auto phases = static_cast<std::size_t>(design.phases);
  const std::size_t cycles = (kShortestCycle + phases - 1) / phases;
  return {phases * cycles, static_cast<std::size_t>(design.step) * cycles};
}

// ceil(a * b / c) without overflow: a and b below 2^64, c above 0.
std::uint64_t mul_div_ceil(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  const unsigned __int128 quotient = (product + c - 1) / c;
  return quotient > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(quotient);
}

}  // namespace

EngineResult<SincResampler, EngineSetupError> SincResampler::create(std::uint32_t rate_in, std::uint32_t rate_out,
                                                                   std::size_t channel_count,
                                                                   const SincRoutines* routines) {
  if (rate_in < 1 || rate_in > kSincMaxRate || rate_out < 1 || rate_out > kSincMaxRate) {
    return EngineSetupError{SampleRateOutOfRange{rate_in, rate_out, kSincMaxRate}};
  }
  if (static_cast<std::uint64_t>(rate_in) > std::uint64_t{kSincMaxDownsampling} * rate_out) {
    return EngineSetupError{DownsamplingTooSteep{rate_in, rate_out, kSincMaxDownsampling}};
  }
  if (channel_count == 0) return EngineSetupError{NoChannels{}};
  std::vector<HalfBandDesign> half_bands = plan_half_bands(rate_in, rate_out);
  const SincDesign design = sinc_design(rate_in >> half_bands.size(), rate_out);
  return SincResampler(rate_in, rate_out, std::move(half_bands), design, make_sinc_table(design), channel_count,
                       routines ? *routines : sinc_routines());
}

SincResampler::SincResampler(std::uint32_t rate_in, std::uint32_t rate_out, std::vector<HalfBandDesign> half_bands,
                             const SincDesign& design, SincTable table, std::size_t channel_count,
                             const SincRoutines& routines)
    : rate_in_(rate_in),
      rate_out_(rate_out),
      design_(design),
      table_(std::move(table)),
      routines_(&routines),
      channel_count_(channel_count),
      // Eight cycles for a last odd channel where the loops sum eight at once, else four (two
      // channels over four cycles are eight sums already).
      group_cycles_(routines.octo_outputs && channel_count % 2 == 1 ? 8 : 4),
      // Room for the taps, a refill, and the cycles a group from inside one spans.
      capacity_(design.taps() + std::max(kRefillFrames, design.taps()) +
                (table_.exact ? (group_cycles_ + 1) * cycle_shape(design).step : 0)),
      block_frames_(table_.exact ? 0 : std::clamp<std::size_t>(kCubicScratch / design.taps(), 1, kBlockFrames)),
      buffers_(channel_count, std::vector<float>(capacity_, 0.0f)),
      starts_(block_frames_),
      rows_(block_frames_),
      segments_(table_.exact ? 0 : block_frames_),
      fractions_(table_.exact ? 0 : block_frames_),
      cubic_rows_(table_.exact ? 0 : block_frames_ * design.taps()) {
  // Each 2:1 stage starts with the first frame the stage after it reads: the last stage's
  // leading window, which the stages fill (their frames before 0 are not silence).
  std::int64_t first = -static_cast<std::int64_t>(design_.half_taps);
  std::vector<HalfBandStage> stages;
  for (std::size_t i = half_bands.size(); i-- > 0;) {
    const bool first_stage = i == 0;
    stages.emplace_back(std::move(half_bands[i]), channel_count_, first, first_stage);
    first = stages.back().first_input();
  }
  half_bands_.assign(std::make_move_iterator(stages.rbegin()), std::make_move_iterator(stages.rend()));
  if (half_bands_.size() > 1) passing_.assign(channel_count_, std::vector<float>(kRefillFrames));
  stage_outs_.resize(half_bands_.empty() ? 0 : channel_count_);
  stage_ins_.resize(half_bands_.empty() ? 0 : channel_count_);
  reset();
  first_phase_ = phase_;
  if (table_.exact) {
    cycle_frames_ = cycle_shape(design_).frames;
    for (std::size_t j = 0; j < cycle_frames_; ++j) {
      const std::uint64_t numerator = first_phase_ + j * design_.step;
      cycle_starts_.push_back(static_cast<std::size_t>(numerator / design_.phases));
      cycle_rows_.push_back(table_.rows.data() + (numerator % design_.phases) * design_.taps());
    }
  }
}

void SincResampler::release_buffers() {
  for (auto& buffer : buffers_) std::vector<float>().swap(buffer);
  for (auto& stage : half_bands_) stage.release_buffers();
  for (auto& plane : passing_) std::vector<float>().swap(plane);
}

std::size_t SincResampler::memory_bytes() const {
  std::size_t bytes = (table_.rows.size() + cubic_rows_.size() + fractions_.capacity()) * sizeof(float) +
                      (cycle_starts_.capacity() + starts_.capacity()) * sizeof(std::size_t) +
                      (cycle_rows_.capacity() + rows_.capacity() + segments_.capacity()) * sizeof(const float*) +
                      buffers_.capacity() * sizeof(std::vector<float>);
  for (const auto& buffer : buffers_) bytes += buffer.capacity() * sizeof(float);
  for (const auto& stage : half_bands_) bytes += stage.memory_bytes();
  bytes += half_bands_.capacity() * sizeof(HalfBandStage) + passing_.capacity() * sizeof(std::vector<float>);
  for (const auto& plane : passing_) bytes += plane.capacity() * sizeof(float);
  return bytes;
}

void SincResampler::reset() {
  for (auto& buffer : buffers_) {
    if (buffer.size() != capacity_) buffer.assign(capacity_, 0.0f);
  }
  for (auto& plane : passing_) {
    if (plane.size() != kRefillFrames) plane.assign(kRefillFrames, 0.0f);
  }
  for (auto& stage : half_bands_) stage.reset();
  // The leading silence: the first frame's window starts at floor(p_0) - T + 1 >= 1 - T. After
  // 2:1 stages those frames are theirs to give.
  const std::size_t half = design_.half_taps;
  for (auto& buffer : buffers_) std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(half), 0.0f);
  base_ = -static_cast<std::int64_t>(half);
  filled_ = half_bands_.empty() ? half : 0;
  staged_tail_ = 0;
  appended_ = 0;
  flushed_ = false;
  frames_written_ = 0;
  // p_0 = 0: the first window is half silence.
  index_ = 0;
  phase_ = 0;
  cycle_position_ = 0;
  cycle_index_ = index_;
}

void SincResampler::advance() {
  index_ += static_cast<std::int64_t>(design_.step / design_.phases);
  phase_ += design_.step % design_.phases;
  if (phase_ >= design_.phases) {
    phase_ -= design_.phases;
    ++index_;
  }
}

template <class Output>
std::optional<EngineRunError> SincResampler::check_outputs(std::span<const Output> outputs) const {
  if (outputs.size() != channel_count_) return OutputChannelCountMismatch{channel_count_, outputs.size()};
  for (std::size_t c = 1; c < outputs.size(); ++c) {
    if (outputs[c].size() != outputs[0].size()) return OutputLengthMismatch{c, outputs[0].size(), outputs[c].size()};
  }
  return std::nullopt;
}

EngineResult<SincCounts, EngineRunError> SincResampler::process(std::span<const std::span<const float>> inputs,
                                                                std::span<const std::span<float>> outputs) {
  if (inputs.size() != channel_count_) return EngineRunError{InputChannelCountMismatch{channel_count_, inputs.size()}};
  if (auto error = check_outputs(outputs)) return *error;
  for (std::size_t c = 1; c < inputs.size(); ++c) {
    if (inputs[c].size() != inputs[0].size()) {
      return EngineRunError{InputLengthMismatch{c, inputs[0].size(), inputs[c].size()}};
    }
  }
  const std::size_t in_frames = inputs[0].size();
  if (flushed_ && in_frames > 0) return EngineRunError{InputAfterFlush{}};

  const std::size_t out_frames = outputs[0].size();
  const std::int64_t half = static_cast<std::int64_t>(design_.half_taps);
  SincCounts counts;
  for (;;) {
    counts.frames_produced += produce(outputs, counts.frames_produced, out_frames - counts.frames_produced,
                                      counts.frames_consumed < in_frames);
    std::size_t limit = SIZE_MAX;
    if (counts.frames_produced == out_frames) {
      // Outputs full: only what the next frame still waits for.
      const std::int64_t missing = index_ + half + 1 - (base_ + static_cast<std::int64_t>(filled_));
      if (missing <= 0) break;
      limit = static_cast<std::size_t>(missing);
    }
    const Fed fed = feed(inputs, counts.frames_consumed, in_frames - counts.frames_consumed, limit);
    counts.frames_consumed += fed.taken;
    if (fed.taken == 0 && fed.moved == 0) break;
  }
  return counts;
}

SincResampler::Fed SincResampler::feed(std::span<const std::span<const float>> inputs, std::size_t offset,
                                       std::size_t frames, std::size_t limit) {
  compact();
  const std::size_t room = std::min(limit, capacity_ - filled_);
  if (half_bands_.empty()) {
    const std::size_t take = std::min(frames, room);
    for (std::size_t c = 0; c < channel_count_; ++c) {
      std::memcpy(buffers_[c].data() + filled_, inputs[c].data() + offset, take * sizeof(float));
    }
    filled_ += take;
    appended_ += take;
    return {take, take};
  }
  // Through the stages: what they hold first, then the input the missing frames need (a
  // refill's worth at most, so that the stages' buffers stay small).
  const std::int64_t wanted_end = base_ + static_cast<std::int64_t>(filled_) +
                                  static_cast<std::int64_t>(std::min(room, kRefillFrames));
  Fed fed;
  for (;;) {
    fed.moved = pull(room);
    if (fed.moved > 0 || fed.taken == frames) return fed;
    const std::int64_t needed = input_for(wanted_end) - static_cast<std::int64_t>(appended_);
    if (needed <= 0) return fed;
    const std::size_t take = std::min({frames - fed.taken, static_cast<std::size_t>(needed), half_bands_[0].room()});
    if (take == 0) return fed;
    half_bands_[0].push(inputs, offset + fed.taken, take);
    fed.taken += take;
    appended_ += take;
  }
}

std::size_t SincResampler::pull(std::size_t most) {
  // Each stage passes on what the next has room for, in pieces of the passing buffer.
  for (std::size_t c = 0; c < passing_.size(); ++c) {
    stage_outs_[c] = passing_[c].data();
    stage_ins_[c] = passing_[c].data();
  }
  for (std::size_t i = 0; i + 1 < half_bands_.size(); ++i) {
    HalfBandStage& next = half_bands_[i + 1];
    for (;;) {
      const std::size_t count = std::min({half_bands_[i].ready(), next.room(), kRefillFrames});
      if (count == 0) break;
      half_bands_[i].run(stage_outs_, count, *routines_);
      next.push(stage_ins_, count);
    }
  }
  HalfBandStage& last = half_bands_.back();
  const std::size_t count = std::min(most, last.ready());
  if (count == 0) return 0;
  for (std::size_t c = 0; c < channel_count_; ++c) stage_outs_[c] = buffers_[c].data() + filled_;
  last.run(stage_outs_, count, *routines_);
  filled_ += count;
  return count;
}

std::int64_t SincResampler::staged_from(std::int64_t input_end) const {
  for (const auto& stage : half_bands_) input_end = stage.outputs_from(input_end);
  return input_end;
}

std::int64_t SincResampler::input_for(std::int64_t staged_end) const {
  for (std::size_t i = half_bands_.size(); i-- > 0;) staged_end = half_bands_[i].inputs_for(staged_end);
  return staged_end;
}

std::size_t SincResampler::lookahead_frames() const {
  // Largest for a frame at p = 0 (or at a multiple of input_grain()): the frames up to T.
  return static_cast<std::size_t>(input_for(static_cast<std::int64_t>(design_.half_taps) + 1) - 1);
}

EngineResult<std::size_t, EngineRunError> SincResampler::flush(std::span<const std::span<float>> outputs) {
  if (auto error = check_outputs(outputs)) return *error;
  if (!flushed_) {
    std::int64_t tail = static_cast<std::int64_t>(appended_);
    for (const auto& stage : half_bands_) tail = stage.outputs_touched(tail);
    staged_tail_ = tail;
  }
  flushed_ = true;
  const std::size_t out_frames = outputs[0].size();
  std::size_t produced = 0;
  for (;;) {
    produced += produce(outputs, produced, out_frames - produced, false);
    if (produced == out_frames) break;
    compact();
    if (!half_bands_.empty() && base_ + static_cast<std::int64_t>(filled_) < staged_tail_) {
      // The 2:1 stages' last frames the input reaches: silence in at the front until they are out.
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::int64_t>(staged_tail_ - (base_ + static_cast<std::int64_t>(filled_)), capacity_ - filled_));
      if (pull(wanted) == 0) {
        HalfBandStage& front = half_bands_.front();
        front.push(std::span<const std::span<const float>>{}, 0, std::min(front.room(), kRefillFrames));
      }
      continue;
    }
    // Only as much silence as the buffer holds: it is reused for every further stretch.
    for (auto& buffer : buffers_) {
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(filled_), buffer.end(), 0.0f);
    }
    filled_ = capacity_;
  }
  return produced;
}

void SincResampler::compact() {
  // The exact path reads from the window of its cycle's frame 0, up to a group and one cycles'
  // steps on;
  // the buffer has room for that past taps() and a refill.
  const std::int64_t from = table_.exact ? cycle_index_ : index_;
  const std::int64_t first = from - static_cast<std::int64_t>(design_.half_taps) + 1 - base_;
  // The step is never more than the half length, so the next window starts within the buffer.
  const std::size_t drop = std::min(static_cast<std::size_t>(std::max<std::int64_t>(first, 0)), filled_);
  if (drop == 0) return;
  for (auto& buffer : buffers_) {
    std::memmove(buffer.data(), buffer.data() + drop, (filled_ - drop) * sizeof(float));
  }
  filled_ -= drop;
  base_ += static_cast<std::int64_t>(drop);
}

std::size_t SincResampler::produce(std::span<const std::span<float>> outputs, std::size_t offset,
                                   std::size_t frames, bool more_input) {
  const std::size_t done = design_.step == design_.phases ? produce_copy(outputs, offset, frames)
                           : table_.exact                 ? produce_cycle(outputs, offset, frames, more_input)
                                                          : produce_walk(outputs, offset, frames);
  frames_written_ += done;
  return done;
}

std::size_t SincResampler::produce_cycle(std::span<const std::span<float>> outputs, std::size_t offset,
                                         std::size_t frames, bool more_input) {
  const std::int64_t half = static_cast<std::int64_t>(design_.half_taps);
  const std::size_t cycle = cycle_frames_;
  const std::size_t step = cycle_shape(design_).step;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_before(base_ + static_cast<std::int64_t>(filled_))));
  std::size_t done = 0;
  while (done < wanted) {
    const std::size_t j = cycle_position_;
    const std::size_t first = static_cast<std::size_t>(cycle_index_ - half + 1 - base_);
    const std::size_t at = offset + done;
    const std::size_t cycles = whole_cycles_for(wanted - done);
    // Less than a group: while more input is coming and the outputs have room for a group, the
    // frames wait for it, so that they too run the most sums per row read.
    if (cycles < group_cycles_ && more_input && frames - done >= group_cycles_ * cycle) break;
    if (cycles) {
      // The rest of this cycle over n cycles, then the start of the next n up to the same position.
      write_stretch(outputs, CycleStretch{first, at, j, j, cycle - j, 0, cycles});
      if (j > 0) write_stretch(outputs, CycleStretch{first, at, j, 0, j, 1, cycles});
      done += cycles * cycle;
      cycle_index_ += static_cast<std::int64_t>(cycles * step);
      continue;
    }
    const std::size_t run = std::min(wanted - done, cycle - j);
    write_cycle_part(outputs, first, at, j, run);
    done += run;
    cycle_position_ += run;
    if (cycle_position_ == cycle) {
      cycle_position_ = 0;
      cycle_index_ += static_cast<std::int64_t>(step);
    }
  }
  const std::uint64_t numerator = first_phase_ + cycle_position_ * design_.step;
  index_ = cycle_index_ + static_cast<std::int64_t>(numerator / design_.phases);
  phase_ = numerator % design_.phases;
  return done;
}

std::size_t SincResampler::whole_cycles_for(std::size_t frames) const {
  const std::size_t whole = frames / cycle_frames_;
  return whole >= group_cycles_ ? group_cycles_ : whole >= 4 ? 4 : whole >= 2 ? 2 : 0;
}

void SincResampler::write_stretch(std::span<const std::span<float>> outputs, const CycleStretch& stretch) const {
  std::size_t c = 0;
  for (; c + 2 <= channel_count_; c += 2) write_stretch_pair(outputs, stretch, c);
  if (c < channel_count_) write_stretch_single(outputs, stretch, c);
}

void SincResampler::write_stretch_pair(std::span<const std::span<float>> outputs, const CycleStretch& stretch,
                                       std::size_t c) const {
  const std::size_t cycle = cycle_frames_;
  const std::size_t step = cycle_shape(design_).step;
  const std::size_t* starts = cycle_starts_.data() + stretch.p0;
  const float* const* rows = cycle_rows_.data() + stretch.p0;
  const std::size_t sink = stretch.sink(cycle);
  const float* left = buffers_[c].data() + stretch.first + stretch.k0 * step;
  const float* right = buffers_[c + 1].data() + stretch.first + stretch.k0 * step;
  float* out_left = outputs[c].data() + sink;
  float* out_right = outputs[c + 1].data() + sink;
  const auto octo = routines_->octo_outputs;
  const std::size_t per_call = octo && stretch.cycles % 4 == 0 ? 4 : 2;
  for (std::size_t k = 0; k < stretch.cycles; k += per_call) {
    const float* sources[8];
    float* sinks[8];
    for (std::size_t i = 0; i < per_call; ++i) {
      sources[i] = left + (k + i) * step;
      sources[per_call + i] = right + (k + i) * step;
      sinks[i] = out_left + (k + i) * cycle;
      sinks[per_call + i] = out_right + (k + i) * cycle;
    }
    (per_call == 4 ? octo : routines_->quad_outputs)(sources, starts, rows, design_.taps(), sinks, stretch.count);
  }
}

void SincResampler::write_stretch_single(std::span<const std::span<float>> outputs, const CycleStretch& stretch,
                                         std::size_t c) const {
  const std::size_t cycle = cycle_frames_;
  const std::size_t step = cycle_shape(design_).step;
  const std::size_t taps = design_.taps();
  const std::size_t* starts = cycle_starts_.data() + stretch.p0;
  const float* const* rows = cycle_rows_.data() + stretch.p0;
  const float* buffer = buffers_[c].data() + stretch.first + stretch.k0 * step;
  float* out = outputs[c].data() + stretch.sink(cycle);
  if (stretch.cycles == 2) {
    routines_->pair_outputs(buffer, buffer + step, starts, starts, rows, taps, out, out + cycle, stretch.count);
    return;
  }
  const auto octo = routines_->octo_outputs;
  const std::size_t per_call = octo && stretch.cycles == 8 ? 8 : 4;
  for (std::size_t k = 0; k < stretch.cycles; k += per_call) {
    const float* sources[8];
    float* sinks[8];
    for (std::size_t i = 0; i < per_call; ++i) {
      sources[i] = buffer + (k + i) * step;
      sinks[i] = out + (k + i) * cycle;
    }
    (per_call == 8 ? octo : routines_->quad_outputs)(sources, starts, rows, taps, sinks, stretch.count);
  }
}

void SincResampler::write_cycle_part(std::span<const std::span<float>> outputs, std::size_t first, std::size_t at,
                                     std::size_t j, std::size_t run) const {
  const std::size_t taps = design_.taps();
  const std::size_t* starts = cycle_starts_.data() + j;
  const float* const* rows = cycle_rows_.data() + j;
  std::size_t c = 0;
  for (; c + 2 <= channel_count_; c += 2) {
    routines_->pair_outputs(buffers_[c].data() + first, buffers_[c + 1].data() + first, starts, starts, rows, taps,
                            outputs[c].data() + at, outputs[c + 1].data() + at, run);
  }
  if (c < channel_count_) routines_->channel_outputs(buffers_[c].data() + first, starts, rows, taps, outputs[c].data() + at, run);
}

std::size_t SincResampler::produce_walk(std::span<const std::span<float>> outputs, std::size_t offset,
                                        std::size_t frames) {
  const std::int64_t half = static_cast<std::int64_t>(design_.half_taps);
  const std::int64_t end = base_ + static_cast<std::int64_t>(filled_);
  const std::size_t taps = design_.taps();
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t limit = std::min(block_frames_, frames - done);
    std::size_t block = 0;
    for (; block < limit && index_ + half < end; ++block) {
      starts_[block] = static_cast<std::size_t>(index_ - half + 1 - base_);
      // The phase's segment and its fraction, from exact integers.
      const std::uint64_t scaled = phase_ * table_.segments;
      segments_[block] = table_.rows.data() + (scaled / design_.phases) * 4 * taps;
      fractions_[block] = static_cast<float>(static_cast<double>(scaled % design_.phases) /
                                             static_cast<double>(design_.phases));
      rows_[block] = cubic_rows_.data() + block * taps;
      advance();
    }
    if (block == 0) break;
    routines_->cubic_rows(segments_.data(), fractions_.data(), taps, cubic_rows_.data(), block);
    std::size_t c = 0;
    for (; c + 2 <= channel_count_; c += 2) {
      routines_->pair_outputs(buffers_[c].data(), buffers_[c + 1].data(), starts_.data(), starts_.data(), rows_.data(),
                              taps, outputs[c].data() + offset + done, outputs[c + 1].data() + offset + done, block);
    }
    if (c < channel_count_) {
      routines_->channel_outputs(buffers_[c].data(), starts_.data(), rows_.data(), taps,
                                 outputs[c].data() + offset + done, block);
    }
    done += block;
    if (block < limit) break;
  }
  return done;
}

std::size_t SincResampler::produce_copy(std::span<const std::span<float>> outputs, std::size_t offset,
                                        std::size_t frames) {
  // Frame k waits for its window as at other rates, so that the latency and counts are the same.
  const std::size_t done = static_cast<std::size_t>(
      std::min<std::uint64_t>(frames, frames_before(base_ + static_cast<std::int64_t>(filled_))));
  const auto from = static_cast<std::size_t>(index_ - base_);
  for (std::size_t c = 0; c < channel_count_; ++c) {
    std::memcpy(outputs[c].data() + offset, buffers_[c].data() + from, done * sizeof(float));
  }
  index_ += static_cast<std::int64_t>(done);
  cycle_index_ = index_;
  return done;
}

std::uint64_t SincResampler::frames_before(std::int64_t end) const {
  // Frames k >= 0 from here with index_ + floor((phase_ + k step) / phases) + T < end.
  const std::int64_t reach = end - static_cast<std::int64_t>(design_.half_taps) - index_;
  if (reach <= 0) return 0;
  const std::uint64_t span = mul_div_ceil(static_cast<std::uint64_t>(reach), design_.phases, 1);
  return mul_div_ceil(span - phase_, 1, design_.step);
}

std::uint64_t SincResampler::frames_after_input(std::uint64_t input_frames) const {
  if (flushed_) return 0;
  return frames_before(staged_from(static_cast<std::int64_t>(appended_ + input_frames)));
}

std::uint64_t SincResampler::input_needed(std::uint64_t output_frames) const {
  if (output_frames == 0 || flushed_) return 0;
  // The last of those frames reads up to index_ + floor((phase_ + (n - 1) step) / phases) + T.
  const unsigned __int128 numerator =
      static_cast<unsigned __int128>(output_frames - 1) * design_.step + phase_;
  const auto whole = static_cast<std::int64_t>(numerator / design_.phases);
  const std::int64_t last = index_ + whole + static_cast<std::int64_t>(design_.half_taps);
  const std::int64_t needed = input_for(last + 1) - static_cast<std::int64_t>(appended_);
  return needed > 0 ? static_cast<std::uint64_t>(needed) : 0;
}

}  // namespace ostrel::engine
