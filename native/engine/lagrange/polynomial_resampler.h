// PolynomialResampler: a fixed-ratio resampler for planar 32-bit float signals. Every run
// turns exactly frames_needed() input frames per channel into chunk_frames output frames per
// channel by Lagrange interpolation (degree 7 down to 0) at fractional read positions; the
// last HISTORY_FRAMES input frames of each channel and the read position carry over between
// runs, so consecutive runs form one continuous signal. Output frame k (from 0, over all
// runs) lies at input position -4 + (k + 1) / ratio; frames before the first input are zero.
//
// A run can be fed whole (run_chunk, run_final_chunk) or in pieces of any size: input_room and
// commit_input take the run's input as it comes, produce gives every output frame whose window
// the input so far completes, and pad_with_silence ends a run's input with zeros that are read
// but never written. Both give the same frames bit for bit. In pieces, what a run holds is
// bounded by the pieces and the windows still waiting, not by frames_needed(): at a ratio of
// 1/65535 a run takes 67 million frames, and none of them need be held at once.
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
  // (BadMaxRelativeRatio). Allocates only the history of each channel: the buffers grow with
  // the input a run is actually given.
  static EngineResult<PolynomialResampler, EngineSetupError> create(double resample_ratio,
                                                                    double max_resample_ratio_relative,
                                                                    InterpolationOrder order,
                                                                    std::size_t chunk_frames,
                                                                    std::size_t channel_count);

  // Input frames per channel that the current run consumes in all.
  std::size_t frames_needed() const { return frames_needed_; }
  // Delay in output frames: trunc(4 * ratio).
  std::size_t delay_frames() const;

  // A whole run: consumes the first frames_needed() frames of every input and writes the first
  // chunk_frames elements of every output; longer sequences are not touched beyond that.
  // A refused run changes nothing. Only at the start of a run (nothing fed in pieces yet).
  EngineResult<RunCounts, EngineRunError> run_chunk(std::span<const std::span<const float>> inputs,
                                                    std::span<const std::span<float>> outputs);
  // As run_chunk, for the end of a signal: inputs may be shorter than frames_needed() and are
  // padded with zeros; a channel without an input reads as silence. An input that is empty
  // fails with InputTooShort (actual 0).
  EngineResult<RunCounts, EngineRunError> run_final_chunk(std::span<const std::span<const float>> inputs,
                                                          std::span<const std::span<float>> outputs);

  // ---- A run fed in pieces.
  // Input frames the current run still takes.
  std::size_t frames_wanted() const { return padded_ ? 0 : frames_needed_ - received_; }
  // Writable room for the next `frames` input frames of `channel` (frames <= frames_wanted()),
  // valid until commit_input. Every channel's room is to be filled before the commit.
  std::span<float> input_room(std::size_t channel, std::size_t frames);
  // The next `frames` frames of every channel's room are the run's input.
  void commit_input(std::size_t frames);
  // The frames the current run still wants are silence; they are never written out.
  void pad_with_silence();
  // Output frames of the current run that the input so far completes and produce has not given.
  std::size_t frames_ready();
  // Writes the next min(max_frames, frames_ready()) output frames of every channel to
  // outputs[ch][0 ..) and gives their count. The run ends, and the next one begins, once its
  // last frame is given and its input is complete.
  std::size_t produce(std::span<const std::span<float>> outputs, std::size_t max_frames);
  // Output frames the current run has given so far.
  std::size_t frames_produced_in_run() const { return produced_; }

  std::size_t channel_count() const { return channel_count_; }
  std::size_t chunk_frames() const { return chunk_frames_; }
  double ratio() const { return ratio_; }
  // Read position of the most recent output frame before the current run, in input frames
  // counted from the first frame the current run receives.
  double position() const { return position_; }
  // The largest length a channel buffer may reach: history plus room for the largest run.
  std::size_t channel_buffer_length() const { return buffer_length_; }
  // Elements each channel buffer holds now (what the input given so far made it need).
  std::size_t channel_buffer_size() const;
  // Bytes held on the heap: the channel buffers and the per-run tables.
  std::size_t memory_bytes() const;

 private:
  PolynomialResampler(double ratio, InterpolationOrder order, std::size_t chunk_frames, std::size_t channel_count,
                      std::size_t frames_needed, std::size_t buffer_length);

  std::optional<EngineRunError> check_outputs(std::span<const std::span<float>> outputs) const;
  // The positions, windows and weights of the current run's output frames, once per run, when
  // the run is first fed or asked for frames: just before they are used, while in the cache.
  void walk_run();
  template <class Kernel>
  double walk_run_for();
  template <class Kernel>
  void interpolate_frames(std::span<const std::span<float>> outputs, std::size_t first, std::size_t count);
  std::size_t kernel_points() const;
  // Buffers that hold elements [base_, end) of the run, at least.
  void reserve_elements(std::size_t end);
  // Drops elements below what the frames still to come read, when that is worth a move.
  void compact();
  void end_run();

  std::size_t channel_count_;
  std::size_t chunk_frames_;
  std::size_t frames_needed_;
  double position_ = -4.0;
  double ratio_;
  double goal_ratio_;  // Kept for a ratio ramped over a run; equal to ratio_, as no new ratio is taken.
  InterpolationOrder order_;
  std::size_t buffer_length_;

  // Element e of the current run (e < HISTORY_FRAMES: the history; then the run's input) is at
  // channel_buffers_[ch][e - base_]; the buffers hold elements [base_, stored_end_).
  std::vector<std::vector<float>> channel_buffers_;
  std::size_t base_ = 0;
  std::size_t stored_end_ = HISTORY_FRAMES;
  std::size_t received_ = 0;   // input frames of the current run committed
  bool padded_ = false;        // the rest of the run's input reads as silence
  bool walked_ = false;        // the current run's tables are made
  std::size_t produced_ = 0;   // output frames of the current run given
  std::size_t ready_ = 0;      // output frames of the current run whose windows are complete
  double end_position_ = 0.0;  // position of the run's last output frame

  // Per run, shared by all channels: for each output frame the buffer index of its first point;
  // rows of chunk_frames floats with the powers t^1 .. t^7 of each frame's fraction and the
  // kernel's weights. Sized once, at construction.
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
