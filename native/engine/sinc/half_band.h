// The band-limited converter's 2:1 first stages for wide downsampling: a half-band lowpass that
// keeps every other frame, so that the converter's own filter (sinc_filter.h) runs at half the
// input rate with half the taps.
//
// Before a final stage that passes 0.91 of the lower Nyquist frequency fN = rate_out / 2 and
// stops from fN, a stage from rate R to R / 2 may let through, partly, whatever then folds
// onto frequencies the final stage removes: its transition runs from fN to R / 2 - fN, and
// only from there must it stop. Being a half-band (h[n] = 0 at even n but 0) it costs half its
// length, and it is zero-phase, so output frame k sits at input frame 2k and the converter's
// alignment holds through it.
//
// h[n] = sin(pi n / 2) / (pi n) w(n), w a Kaiser window for 140 dB, |n| < 2L; its taps are h[0] =
// 1/2 and the 2L odd ones. Output frame k = 1/2 x[2k] + sum_m g[m] o[k - L + m], o[i] = x[2i + 1],
// g[m] = h[2L - 1 - 2m]: a row of 2L taps over the odd frames, summed by the converter's
// fir_outputs loop (the same bytes on every variant that fuses), plus the even frame, kept
// halved.
//
// HalfBandStage streams it: frames in, in any pieces, out as soon as their window is in, with
// bounded buffers; the counts in closed form (outputs_from, inputs_for) let the converter tell
// its callers what a given input allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/sinc/sinc_filter.h"
#include "engine/sinc/sinc_routines.h"

namespace ostrel::engine {

struct HalfBandDesign {
  std::size_t half_odd = 0;  // L
  std::vector<double> odd;   // h[1], h[3], ..., h[2L - 1], in double
  AlignedFloats row;         // g, 2L floats
  std::size_t taps() const { return 2 * half_odd; }
  // h[n] in double (0 outside the taps).
  double tap(std::int64_t n) const;
};

// The half-band from rate_in to rate_in / 2 before a final stage to rate_out, for 2 * rate_out
// < rate_in.
HalfBandDesign half_band_design(double rate_in, double rate_out);

// The 2:1 stages worth running before the final stage from rate_in to rate_out (none, one, or
// several, each halving an even rate), chosen by multiply-adds per output frame.
std::vector<HalfBandDesign> plan_half_bands(std::uint32_t rate_in, std::uint32_t rate_out);

class HalfBandStage {
 public:
  // `first_output`: the first output frame the next stage reads (negative: before the input
  // starts). With `input_silent_before_zero`, input frames before 0 are silence and the input
  // given starts at frame 0; else the input starts at first_input().
  HalfBandStage(HalfBandDesign design, std::size_t channel_count, std::int64_t first_output,
                bool input_silent_before_zero);

  // The frame counts: outputs k < outputs_from(n) can be made once input frames < n are in;
  // the input frames that outputs k < n need end at inputs_for(n).
  std::int64_t outputs_from(std::int64_t input_end) const;
  std::int64_t inputs_for(std::int64_t output_end) const;
  // The last output any input frame < input_end reaches, plus one: later ones are silence.
  std::int64_t outputs_touched(std::int64_t input_end) const;
  std::int64_t first_input() const { return 2 * (first_output_ - static_cast<std::int64_t>(design_.half_odd)); }

  // Input frames push() takes now.
  std::size_t room();
  // Appends frames [offset, offset + frames) of every input (frames <= room()); null inputs
  // give silence.
  void push(std::span<const std::span<const float>> inputs, std::size_t offset, std::size_t frames);
  void push(std::span<const float* const> inputs, std::size_t frames);
  // Output frames ready.
  std::size_t ready() const;
  // Writes min(frames, ready()) output frames to outs[c][0..) and returns how many.
  std::size_t run(std::span<float* const> outs, std::size_t frames, const SincRoutines& routines);

  std::int64_t next_output() const { return next_; }
  std::int64_t input_end() const { return input_end_; }
  const HalfBandDesign& design() const { return design_; }

  void reset();
  void release_buffers();
  std::size_t memory_bytes() const;

 private:
  void compact();
  template <class Source>
  void push_frames(Source source, std::size_t frames);

  HalfBandDesign design_;
  std::size_t channel_count_;
  std::int64_t first_output_;
  bool silent_before_zero_;
  std::size_t capacity_;  // pairs of frames per channel
  // Per channel: odd frames o[i] and halved even frames, element 0 holding pair pair_base_.
  std::vector<std::vector<float>> odd_;
  std::vector<std::vector<float>> even_;
  std::int64_t pair_base_ = 0;
  std::int64_t input_end_ = 0;  // the next input frame
  std::int64_t next_ = 0;       // the next output frame
};

}  // namespace ostrel::engine
