// The whole-signal driver. One engine per call; the source decodes each piece of a run into
// the room the engine gives, and each run's output goes straight to the sink, trimmed of the
// delay and of what lies past the expected length: the input is decoded once, into the
// buffers that the kernel reads, and the result interleaved once, from data still in the cache.
#include "pipeline/resample_planes.h"

#include <algorithm>
#include <span>
#include <utility>

#include "engine/lagrange/polynomial_resampler.h"
#include "logging/clock.h"
#include "text/format.h"
#include "logging/log.h"

namespace ostrel {
namespace {

using engine::EngineRunError;
using engine::EngineSetupError;
using engine::PolynomialResampler;
using text::format_debug_float;
using text::format_duration;
using logging::kTargetHelpers;
using logging::kTargetLib;
using logging::MonotonicInstant;
using text::str_cat;

// At most this many frames are decoded into the engine at a time: a run of millions of frames
// (at 1/65535, 67 million) is fed in pieces, and the engine keeps only what its windows still
// read. Runs at every ratio above 1/64 come in one piece.
constexpr std::size_t kPieceFrames = std::size_t{1} << 16;

// The frames [frames_to_skip, frames_to_skip + frames_to_write) of the engine's output, over
// all runs, go to the sink; produced counts the frames given so far.
struct Trim {
  std::size_t frames_to_skip;
  std::size_t frames_to_write;
  std::size_t produced = 0;

  // Frames of the engine's output still to come before the window is complete.
  std::size_t wanted() const {
    const std::size_t end = frames_to_skip + frames_to_write;
    return produced < end ? end - produced : 0;
  }

  // Hands the part of `frames` new frames (in `chunk`) that lies inside the window on.
  void pass(const ChannelPlanes& chunk, std::size_t frames, helpers::InterleavedSink& sink) {
    const std::size_t start = produced;
    produced += frames;
    const std::size_t from = std::max(start, frames_to_skip);
    const std::size_t to = std::min(produced, frames_to_skip + frames_to_write);
    if (from < to) sink.append(chunk, from - start, to - from);
  }
};

// Sums the time of what it runs when debug lines are admitted.
class Stopwatch {
 public:
  explicit Stopwatch(bool on) : on_(on) {}
  template <class Step>
  void time(std::uint64_t& total, Step&& step) {
    if (!on_) return step();
    const MonotonicInstant start = MonotonicInstant::now();
    step();
    total += start.nanoseconds_until(MonotonicInstant::now());
  }

 private:
  bool on_;
};

// The checks a run makes of its inputs: a full run needs frames_needed frames of every plane,
// the final one at least one frame of every plane.
std::optional<EngineRunError> check_planes(const helpers::FrameSource& source, std::size_t consumed,
                                           std::size_t needed, bool final_run) {
  for (std::size_t ch = 0; ch < source.plane_count(); ++ch) {
    const std::size_t length = source.plane_length(ch);
    const std::size_t left = length > consumed ? length - consumed : 0;
    if (final_run ? left == 0 : left < needed) return engine::InputTooShort{ch, needed, final_run ? 0 : left};
  }
  return std::nullopt;
}

// Feeds the whole input to the engine, run by run, handing the output on through `trim`.
std::optional<std::string> run_all(PolynomialResampler& resampler, helpers::FrameSource& source, Trim& trim,
                                   helpers::InterleavedSink& sink, PipelineTimes& times, Stopwatch& watch,
                                   std::size_t& runs) {
  const std::size_t channels = resampler.channel_count();
  ChannelPlanes outbuffer(channels, std::vector<float>(CHUNK_FRAMES, 0.0f));
  const std::vector<std::span<float>> outviews(outbuffer.begin(), outbuffer.end());
  std::vector<std::span<float>> rooms(channels);
  auto emit = [&](std::size_t most) {
    const std::size_t count = resampler.produce(outviews, most);
    watch.time(times.writing_nanoseconds, [&] { trim.pass(outbuffer, count, sink); });
  };

  const std::size_t length = source.plane_length(0);
  std::size_t consumed = 0;
  while (consumed < length) {
    const std::size_t needed = resampler.frames_needed();
    const bool final_run = length - consumed < needed;
    if (auto error = check_planes(source, consumed, needed, final_run)) return engine::error_text(*error);
    const std::size_t take = final_run ? length - consumed : needed;
    for (std::size_t fed = 0; fed < take;) {
      const std::size_t piece = std::min(take - fed, kPieceFrames);
      for (std::size_t ch = 0; ch < channels; ++ch) rooms[ch] = resampler.input_room(ch, piece);
      watch.time(times.reading_nanoseconds, [&] { source.read(consumed + fed, piece, rooms); });
      if (auto error = source.error()) return error;
      resampler.commit_input(piece);
      fed += piece;
      // A full run gives its last frames with its last piece, and so ends.
      if (!final_run) emit(CHUNK_FRAMES);
    }
    if (final_run) {
      // Nothing past the window is needed from the padded run.
      resampler.pad_with_silence();
      emit(std::min(CHUNK_FRAMES - resampler.frames_produced_in_run(), trim.wanted()));
    }
    consumed += take;
    ++runs;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resample_frames(helpers::FrameSource& source, std::uint32_t sample_rate_input,
                                           std::uint32_t sample_rate_output, std::size_t channels,
                                           helpers::InterleavedSink& sink, logging::LogBatch& lines,
                                           PipelineTimes& times) {
  const bool timed = logging::log_enabled(logging::LogLevel::Debug);
  std::optional<MonotonicInstant> start;
  if (timed) start = MonotonicInstant::now();
  const std::size_t nbr_input_frames = source.plane_count() == 0 ? 0 : source.plane_length(0);
  lines.debug(kTargetLib, [&] {
    return str_cat("Sample ", sample_rate_input, " for output ", sample_rate_output, " and nbr_input_frames ",
                   nbr_input_frames);
  });
  // Before any quotient by the input rate is formed.
  if (sample_rate_input == 0) return engine::error_text(EngineSetupError{engine::BadSampleRates{0, sample_rate_output}});

  // The estimate of the output length that per-channel output planes would reserve twice over;
  // the sink reserves the exact bound instead (below), and nothing else depends on it.
  const float expected_frames = (static_cast<float>(nbr_input_frames) * static_cast<float>(sample_rate_output)) /
                                static_cast<float>(sample_rate_input);
  const std::size_t capacity_estimate = 2 * static_cast<std::size_t>(expected_frames);
  const double ratio = static_cast<double>(sample_rate_output) / static_cast<double>(sample_rate_input);
  lines.debug(kTargetLib, [&] {
    return str_cat("Ratio to apply is ", format_debug_float(ratio), " outdata is a vec of ", channels,
                   " vec(s) and each sub-vec sould has a capacity of ", capacity_estimate, ", real capacity is about ",
                   channels == 0 ? std::size_t{0} : capacity_estimate, " ");
  });
  const auto nbr_output_frames = static_cast<std::size_t>(
      (static_cast<double>(nbr_input_frames) * static_cast<double>(sample_rate_output)) /
      static_cast<double>(sample_rate_input));

  Trim trim{0, nbr_output_frames};
  std::size_t runs = 0;
  {
    auto created = PolynomialResampler::create(ratio, MAX_RELATIVE_RATIO, engine::InterpolationOrder::Degree7,
                                               CHUNK_FRAMES, channels);
    if (!created.ok()) return engine::error_text(created.error());
    PolynomialResampler& resampler = created.value();
    trim.frames_to_skip = resampler.delay_frames();
    // No more than nbr_output_frames frames ever reach the sink. The caller learns from its
    // sink why room could not be had.
    if (!sink.reserve(nbr_output_frames * channels)) return std::string("No room for the result");
    lines.debug(kTargetLib, [&] {
      return str_cat("Resampler_delay is ", trim.frames_to_skip, " outbuffer is a vec of ", channels,
                     " vec(s) and each sub-vec has a capacity of ", channels == 0 ? std::size_t{0} : CHUNK_FRAMES, " ");
    });
    // The engine would notice a wrong plane count only at its first run; an empty input has none.
    if (source.plane_count() != channels) {
      return engine::error_text(EngineRunError{engine::InputChannelCountMismatch{channels, source.plane_count()}});
    }
    if (channels > 0) {
      Stopwatch watch(timed);
      if (auto error = run_all(resampler, source, trim, sink, times, watch, runs)) return error;
    }
  }

  lines.debug(kTargetLib, [&] { return str_cat("nbr_output_frames is equal to ", nbr_output_frames, " "); });
  lines.debug(kTargetLib, [&] {
    // The driver's own time: decoding and encoding are reported by the operations.
    std::uint64_t elapsed = start ? start->nanoseconds_until(MonotonicInstant::now()) : 0;
    elapsed -= std::min(elapsed, times.reading_nanoseconds + times.writing_nanoseconds);
    return str_cat("Resampling buffer took: ", format_duration(elapsed));
  });
  // The trimming has happened run by run; this line reports its bounds as they came out.
  lines.debug(kTargetHelpers, [&] {
    const std::size_t length = runs * CHUNK_FRAMES;
    const std::size_t end = std::min(length, trim.frames_to_skip + trim.frames_to_write);
    return str_cat("frames_to_skip ", trim.frames_to_skip, " frames_to_write ", trim.frames_to_write, " end is ", end,
                   " frames[0] has ", length, " elements");
  });
  return std::nullopt;
}

}  // namespace ostrel
