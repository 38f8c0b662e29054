// SincResampler: the band-limited ('high' quality) streaming converter for planar 32-bit float
// channels at a fixed pair of whole rates. A Kaiser-windowed sinc (sinc_filter.h) evaluated
// at exact rational read positions from a polyphase table. At wide downsampling ratios 2:1
// half-band stages (half_band.h) come first, and the table's filter runs at the rate they leave:
// design() is that last stage's.
//
// Alignment: output frame k (from 0) is the band-limited input at position
//   p_k = k * rate_in / rate_out,
// input frames before frame 0 being silence: frame 0 sits on input frame 0, as other converters
// place it, so that outputs line up with theirs sample for sample. At equal rates frame k is
// input frame k itself, copied (no filter gives the input back bit for bit).
// Positions are kept as an integer frame and a phase counted in 1 / (rate_out / gcd) frames,
// so they never drift.
//
// Latency: frame k needs input up to frame floor(p_k) + lookahead_frames(); process() gives a
// frame as soon as that much input is present. The filter is linear phase and its delay is
// compensated: a flushed stream is not shifted.
//
// Streaming: process() appends input pieces of any size and writes as many output frames as
// the input present allows and the outputs hold. Once the outputs are full it takes only the
// input the next frame still waits for (none if it has it) and leaves the rest to the caller,
// so memory stays bounded (per channel taps() + max(4096, taps()) frames and up to nine
// cycles' steps, below 22 KiB at 44100 Hz to 48000 Hz): outputs of frames_after_input(n) frames take
// all n frames at once.
// flush() treats the input as followed by silence without holding it: any number of further
// frames, in time proportional to them only. After a flush, process() takes no more input
// until reset(). Nothing is allocated after create(), but by reset() after release_buffers().
//
// Limits: rates in [1, kSincMaxRate]; rate_in at most kSincMaxDownsampling times rate_out.
// One owner, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine_error.h"
#include "engine/sinc/half_band.h"
#include "engine/sinc/sinc_filter.h"
#include "engine/sinc/sinc_routines.h"

namespace ostrel::engine {

struct SincCounts {
  std::size_t frames_consumed = 0;
  std::size_t frames_produced = 0;
  bool operator==(const SincCounts&) const = default;
};

class SincResampler {
 public:
  // Refuses, in this order: a rate outside [1, kSincMaxRate] (SampleRateOutOfRange), rate_in
  // above kSincMaxDownsampling * rate_out (DownsamplingTooSteep), no channels (NoChannels).
  // `routines` picks a kernel variant (tests and benchmarks); by default the fastest one.
  static EngineResult<SincResampler, EngineSetupError> create(std::uint32_t rate_in, std::uint32_t rate_out,
                                                             std::size_t channel_count,
                                                             const SincRoutines* routines = nullptr);

  // Appends inputs (one span per channel, all of one length) and fills outputs (one span per
  // channel, all of one length) from the front. Refuses, in this order, wrong channel counts
  // (InputChannelCountMismatch, OutputChannelCountMismatch), unequal lengths
  // (InputLengthMismatch, OutputLengthMismatch), input after a flush (InputAfterFlush);
  // a refused call changes nothing.
  EngineResult<SincCounts, EngineRunError> process(std::span<const std::span<const float>> inputs,
                                                   std::span<const std::span<float>> outputs);
  // Fills every output span whole, the input being followed by silence from here on. Returns
  // the frames written. Refuses wrong channel counts and unequal lengths as process() does.
  EngineResult<std::size_t, EngineRunError> flush(std::span<const std::span<float>> outputs);
  // Back to a new stream (its input buffers made again if released).
  void reset();
  // Frees the input buffers, for a flushed stream that waits for reset(): the filter table
  // stays. Nothing but reset() may follow.
  void release_buffers();
  // Bytes held on the heap: the table, the buffers and the per-block scratch.
  std::size_t memory_bytes() const;

  // Frames process() would write, with outputs large enough, if given `input_frames` more.
  std::uint64_t frames_after_input(std::uint64_t input_frames) const;
  // Input frames still to append before the next `output_frames` frames can all be written.
  std::uint64_t input_needed(std::uint64_t output_frames) const;
  // Input frames past floor(p_k) that frame k waits for, at most: the latency held back.
  std::size_t lookahead_frames() const;
  // The input frames a frame waits for grow in steps of this many: 2 to the number of 2:1 stages.
  std::size_t input_grain() const { return std::size_t{1} << half_bands_.size(); }

  std::uint32_t rate_in() const { return rate_in_; }
  std::uint32_t rate_out() const { return rate_out_; }
  // The 2:1 stages before the last one, first to last.
  std::span<const HalfBandStage> half_bands() const { return half_bands_; }

  std::size_t channel_count() const { return channel_count_; }
  const SincDesign& design() const { return design_; }
  std::size_t taps() const { return design_.taps(); }
  bool exact_table() const { return table_.exact; }
  const SincRoutines& routines() const { return *routines_; }
  // Output frames written since the start or the last reset.
  std::uint64_t frames_written() const { return frames_written_; }

 private:
  SincResampler(std::uint32_t rate_in, std::uint32_t rate_out, std::vector<HalfBandDesign> half_bands,
                const SincDesign& design, SincTable table, std::size_t channel_count, const SincRoutines& routines);

  template <class Output>
  std::optional<EngineRunError> check_outputs(std::span<const Output> outputs) const;
  // Writes up to `frames` frames at `offset` in every output from the buffered input; returns
  // how many. The exact table's path runs whole stretches of the cycle; the cubic one walks.
  // With `more_input`, the exact path may leave frames for after the next refill.
  std::size_t produce(std::span<const std::span<float>> outputs, std::size_t offset, std::size_t frames,
                      bool more_input);
  std::size_t produce_cycle(std::span<const std::span<float>> outputs, std::size_t offset, std::size_t frames,
                            bool more_input);
  // Positions p0 .. p0 + count - 1 of cycles k0 .. k0 + cycles - 1 (cycles = 2, 4 or 8, counted
  // from the current one), every channel, one row read for four or eight sums: two channels over
  // two or four cycles, or one over four or eight. `first` is the buffer element of the current
  // cycle's first window and `at` the output index of the current position j of cycle 0.
  struct CycleStretch {
    std::size_t first = 0;
    std::size_t at = 0;
    std::size_t j = 0;
    std::size_t p0 = 0;
    std::size_t count = 0;
    std::size_t k0 = 0;
    std::size_t cycles = 0;
    // The output index of position p0 of cycle k0.
    std::size_t sink(std::size_t cycle_frames) const { return at + k0 * cycle_frames + p0 - j; }
  };
  // The whole cycles of a group for `frames` frames: group_cycles_, else 4 or 2, else 0.
  std::size_t whole_cycles_for(std::size_t frames) const;
  void write_stretch(std::span<const std::span<float>> outputs, const CycleStretch& stretch) const;
  // Channels c and c + 1, together, over the stretch's cycles.
  void write_stretch_pair(std::span<const std::span<float>> outputs, const CycleStretch& stretch,
                          std::size_t c) const;
  // The last, odd channel c alone over the stretch's cycles.
  void write_stretch_single(std::span<const std::span<float>> outputs, const CycleStretch& stretch,
                            std::size_t c) const;
  // Less than two cycles' worth: `run` frames from position j of the current cycle, written at `at`.
  void write_cycle_part(std::span<const std::span<float>> outputs, std::size_t first, std::size_t at, std::size_t j,
                        std::size_t run) const;
  std::size_t produce_walk(std::span<const std::span<float>> outputs, std::size_t offset, std::size_t frames);
  // Equal rates: the buffered frames themselves.
  std::size_t produce_copy(std::span<const std::span<float>> outputs, std::size_t offset, std::size_t frames);
  // Frames from the next one on whose windows end before absolute frame `end`.
  std::uint64_t frames_before(std::int64_t end) const;
  // Drops the buffered frames no later frame reads, moving the rest to the front.
  void compact();
  void advance();
  // Through the 2:1 stages: the last stage's frames that input frames < end allow, and the
  // input frames that its frames < end need.
  std::int64_t staged_from(std::int64_t input_end) const;
  std::int64_t input_for(std::int64_t staged_end) const;
  // Moves up to `most` frames out of the 2:1 stages into the buffers (each stage passing on what
  // the next one has room for); returns how many reached the buffers.
  std::size_t pull(std::size_t most);
  // Brings up to `limit` more frames into the buffers, from the input (directly, or through the
  // 2:1 stages, which are drained first); tells the input frames taken and the frames brought.
  struct Fed {
    std::size_t taken = 0;
    std::size_t moved = 0;
  };
  Fed feed(std::span<const std::span<const float>> inputs, std::size_t offset, std::size_t frames, std::size_t limit);

  std::uint32_t rate_in_;
  std::uint32_t rate_out_;
  std::vector<HalfBandStage> half_bands_;
  // Between two 2:1 stages, per channel, and the stages' arguments.
  std::vector<std::vector<float>> passing_;
  std::vector<float*> stage_outs_;
  std::vector<const float*> stage_ins_;
  // After a flush: the input's last reach into the last stage's frames, past which all is silence.
  std::int64_t staged_tail_ = 0;
  SincDesign design_;
  SincTable table_;
  const SincRoutines* routines_;
  std::size_t channel_count_;
  std::size_t group_cycles_;
  std::size_t capacity_;
  std::size_t block_frames_;
  std::vector<std::vector<float>> buffers_;

  // Buffer element 0 holds absolute frame base_ (negative ones are the leading silence, or the
  // 2:1 stages' first frames); filled_ frames are present. appended_ input frames were taken.
  std::int64_t base_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t appended_ = 0;
  bool flushed_ = false;
  // The next frame's read position: index_ + phase_ / design_.phases.
  std::int64_t index_ = 0;
  std::uint64_t phase_ = 0;
  std::uint64_t frames_written_ = 0;

  // The exact table's cycle: positions repeat, step input frames on, every cycle_frames_ output
  // frames (a whole number of phase cycles, at least 128 frames). Frame j of a cycle reads its
  // window from cycle_starts_[j] frames past that of frame 0, with row cycle_rows_[j].
  std::size_t cycle_frames_ = 0;
  std::vector<std::size_t> cycle_starts_;
  std::vector<const float*> cycle_rows_;
  std::size_t cycle_position_ = 0;
  std::int64_t cycle_index_ = 0;  // floor(p) of the cycle's frame 0
  std::uint64_t first_phase_ = 0;

  // Per block of output frames of the cubic path, shared by all channels. Sized once, at
  // construction.
  std::vector<std::size_t> starts_;
  std::vector<const float*> rows_;
  std::vector<const float*> segments_;
  std::vector<float> fractions_;
  AlignedFloats cubic_rows_;
};

}  // namespace ostrel::engine
