// StreamResampler: the one-shot driver's pipeline kept open, for a signal that arrives in pieces
// of any size (even inside a sample or a frame) and whose output goes to room the caller owns.
//
// It runs the same engine over the same runs as resample_frames does for the whole input, so
// what it gives is the same frames bit for bit: the one-shot result for the input so far is a
// prefix of what a flushed stream gives. flush() then goes on where the one-shot driver stops
// (it does not flush the engine): it treats the input as followed by silence, without writing
// that silence out, until the stream has given exactly trunc(N * output rate / input rate)
// frames for its N input frames (an incomplete last frame counts, its missing samples silent;
// bytes short of a whole sample are dropped).
//
// A call may also be given less room than its output: step() then writes what fits and holds
// the rest back (the engine keeps at most a piece of decoded input or a run of output) for the
// next call, and flush() gives the rest of the stream in pieces of any room of a frame or more,
// with the same bytes as one piece. So any ratio converts in a fixed room.
//
// Memory: the engine's buffers (a run's input, at most 64 Ki frames per channel at a time, and
// what its windows still read), one run of output and less than a frame of input kept between
// calls; nothing grows with the stream's length. A flushed stream frees all of them but what
// reset() needs to start again without a new filter design.
//
// The stream is one front end (the bytes, the pending frame, the length, the encoders) over a
// back end per engine. Quality::High runs the band-limited SincResampler in place of the
// Lagrange engine, with the same front end: its frame k lies at input time k * rate_in /
// rate_out (frame 0 on input frame 0), and a flushed stream has the same length. Its input is decoded a piece at a time into planes it
// copies from; it holds back its lookahead (T input frames) until they arrive or flush().
//
// I16 output: the Lagrange stream truncates as to_i16_sample does (the one-shot functions'
// bytes); the band-limited one rounds to nearest (to_i16_rounded). With Dither::Tpdf either
// adds the stream's TPDF dither (seeded by `seed`, output sample n getting value n of the
// sequence) and rounds. F32 output is never dithered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pcm/pcm_encode.h"
#include "pcm/pcm_format.h"

namespace ostrel {

enum class StreamQuality { Lagrange, High };

// The engine behind a stream, one class per StreamQuality, and where a call's frames go
// (stream_resampler.cc).
class StreamEngine;
class FrameSink;

// The largest byte count a JavaScript number holds exactly (Number.MAX_SAFE_INTEGER).
inline constexpr std::uint64_t kMaxExactBytes = (std::uint64_t{1} << 53) - 1;

class StreamResampler {
 public:
  struct Settings {
    std::uint32_t sample_rate_input = 0;
    std::uint32_t sample_rate_output = 0;
    std::size_t channels = 0;
    helpers::SampleEncoding encoding = helpers::SampleEncoding::F32;
    StreamQuality quality = StreamQuality::Lagrange;
    helpers::Dither dither = helpers::Dither::None;
    std::uint32_t seed = 0;
  };

  // The engine's refusal as the one-shot functions word it: an input rate of 0
  // (BadSampleRates), an output rate of 0 (BadRatio), a ratio above 512 (RatioTooLarge).
  // For High, the band-limited converter's: a rate of 0 (SampleRateOutOfRange), an input rate
  // above 256 times the output rate (DownsamplingTooSteep); it takes any upsampling ratio.
  // Channels must be at least 1 (the caller checks).
  static std::unique_ptr<StreamResampler> create(const Settings& settings, std::string& error);
  ~StreamResampler();
  StreamResampler(const StreamResampler&) = delete;
  StreamResampler& operator=(const StreamResampler&) = delete;

  // With input_bytes > 0, the most bytes a process() of `input_bytes` more bytes can write,
  // wherever the stream is, so that room sized once for the largest chunk serves every call;
  // with 0, the most a flush() can write in one piece (the filter's lookahead, times the ratio,
  // for High). While flushing, the rest of the stream. Computed in whole numbers, exact for any
  // input_bytes; nullopt where it exceeds kMaxExactBytes.
  std::optional<std::uint64_t> max_output_bytes(std::uint64_t input_bytes) const;
  // What the stream may still give, as of now, if it ended after `input_bytes` more bytes: with
  // 0, the rest a one-piece flush() gives. nullopt where it exceeds kMaxExactBytes.
  std::optional<std::uint64_t> needed_output_bytes(std::uint64_t input_bytes) const;
  // The room process() of `input_bytes` more bytes needs as of now: never above
  // max_output_bytes(input_bytes), 0 for no input.
  std::optional<std::uint64_t> process_room_bytes(std::uint64_t input_bytes) const;

  // What one step() did: the input bytes it took, the output bytes it wrote, and whether output
  // is held back for the next call (which gives it before it takes more input).
  struct Step {
    std::size_t taken = 0;
    std::size_t written = 0;
    bool more = false;
  };
  // Takes the next bytes of interleaved input while `out` has room and writes the output frames
  // they complete there: all of the input, and nothing held, when `out` holds
  // process_room_bytes(input.size()). `out` may be of any size and alignment; less than a frame
  // makes no progress. A flushing or flushed stream takes nothing.
  Step step(std::span<const std::uint8_t> input, std::span<std::uint8_t> out);
  // step() of all of `input` into room of process_room_bytes(input.size()) bytes: gives the bytes
  // written, or nullopt if the room fell short of it (a fault of the bound, leaving output held).
  std::optional<std::size_t> process(std::span<const std::uint8_t> input, std::span<std::uint8_t> out);

  // Ends the stream: gives the rest of the output, up to the stream's length, as far as `out`
  // holds whole frames. With needed_output_bytes(0) bytes, all of it at once; with less, the
  // stream is flushing() and the next flush() calls go on where this one stopped. No process()
  // may follow until reset(). Once all is given the buffers only more input would use are freed:
  // a flushed stream keeps its settings and the band-limited filter's table.
  std::size_t flush(std::span<std::uint8_t> out);
  bool flushed() const { return flushed_; }
  // Between a flush() that gave part of the rest and the one that gives its last frame.
  bool flushing() const { return flushing_; }

  // A new stream with the same settings (its buffers made again after a flush), the dither
  // sequence from its start.
  void reset();

  // Bytes this stream holds on the heap, itself included: what its owner reports to the
  // JavaScript engine. It changes with process() (the Lagrange engine's buffers grow with the
  // pieces it is given), flush() and reset().
  std::size_t memory_bytes() const;

  const Settings& settings() const { return settings_; }
  std::size_t frame_bytes() const { return frame_bytes_; }
  // Whole input frames taken so far, and output frames given.
  std::uint64_t input_frames() const { return input_frames_; }
  std::uint64_t output_frames() const { return output_frames_; }

 private:
  StreamResampler(const Settings& settings, std::unique_ptr<StreamEngine> engine);

  // trunc(frames * output rate / input rate), as the one-shot driver computes its length.
  std::uint64_t length_for(std::uint64_t frames) const;
  // Hands up to `frames` whole frames of `bytes` to the engine, writing what they complete to
  // the sink while it has room; gives the frames taken.
  std::size_t feed(const std::uint8_t* bytes, std::size_t frames, FrameSink& sink);

  Settings settings_;
  std::size_t width_;
  std::size_t frame_bytes_;
  std::unique_ptr<StreamEngine> engine_;  // the Lagrange or the band-limited back end

  std::vector<std::uint8_t> pending_;  // the bytes of an incomplete frame, kept for the next call
  std::optional<helpers::TpdfDither> dither_;  // with Dither::Tpdf and I16 output
  std::uint64_t input_frames_ = 0;
  std::uint64_t output_frames_ = 0;
  bool flushed_ = false;
  bool flushing_ = false;
};

}  // namespace ostrel
