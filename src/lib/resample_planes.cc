// The whole-signal driver: one engine per call, fed run by run from views into the planes.
// Each run's output goes straight to the sink, trimmed of the delay and of what lies past the
// expected length, so the result is interleaved once, from data still in the cache, and no
// per-channel copy of the whole output is ever made.
#include "src/lib/resample_planes.h"

#include <algorithm>
#include <span>
#include <utility>

#include "engine/polynomial_resampler.h"
#include "logging/clock.h"
#include "logging/format.h"
#include "logging/log.h"

namespace ostrel {
namespace {

using engine::EngineRunError;
using engine::EngineSetupError;
using engine::PolynomialResampler;
using logging::format_debug_float;
using logging::format_duration;
using logging::kTargetHelpers;
using logging::kTargetLib;
using logging::log_debug;
using logging::MonotonicInstant;
using logging::str_cat;

// The frames [frames_to_skip, frames_to_skip + frames_to_write) of the engine's output, over
// all runs, go to the sink; produced counts the frames of all runs so far.
struct Trim {
  std::size_t frames_to_skip;
  std::size_t frames_to_write;
  std::size_t produced = 0;

  std::size_t end() const { return std::min(produced, frames_to_skip + frames_to_write); }

  // Hands the part of a run of `frames` frames (in `chunk`) that lies inside the window on.
  void pass(const ChannelPlanes& chunk, std::size_t frames, helpers::InterleavedSink& sink) {
    const std::size_t run_start = produced;
    produced += frames;
    const std::size_t from = std::max(run_start, frames_to_skip);
    const std::size_t to = std::min(produced, frames_to_skip + frames_to_write);
    if (from < to) sink.append(chunk, from - run_start, to - from);
  }
};

// Runs the engine over the whole input, handing every run's output on through `trim`: full
// runs while the first plane holds enough frames, then one padded run for what is left.
// Gives the engine error's text if a run is refused.
std::optional<std::string> run_all_chunks(PolynomialResampler& resampler, helpers::PlaneSource& source, Trim& trim,
                                          helpers::InterleavedSink& sink) {
  const std::size_t channels = resampler.channel_count();
  ChannelPlanes outbuffer(channels, std::vector<float>(CHUNK_FRAMES, 0.0f));
  const std::vector<std::span<float>> outviews(outbuffer.begin(), outbuffer.end());
  log_debug(kTargetLib, [&] {
    return str_cat("Resampler_delay is ", resampler.delay_frames(), " outbuffer is a vec of ", channels,
                   " vec(s) and each sub-vec has a capacity of ",
                   outbuffer.empty() ? std::size_t{0} : outbuffer[0].capacity(), " ");
  });

  // The engine would notice a wrong plane count only at its first run; an empty input has none.
  if (source.plane_count() != channels) {
    return engine::error_text(EngineRunError{engine::InputChannelCountMismatch{channels, source.plane_count()}});
  }
  if (source.plane_count() == 0) return std::nullopt;

  // Each run sees the frames it needs of every plane, cut where a plane ends: the checks and
  // the padding of the engine then see the same lengths as with views of the whole rest.
  const std::size_t length = source.plane_length(0);
  std::size_t consumed = 0;
  while (length - consumed >= resampler.frames_needed()) {
    auto run = resampler.run_chunk(source.frames(consumed, resampler.frames_needed()), outviews);
    if (!run.ok()) return engine::error_text(run.error());
    consumed += run.value().frames_consumed;
    trim.pass(outbuffer, run.value().frames_produced, sink);
  }
  if (length > consumed) {
    auto run = resampler.run_final_chunk(source.frames(consumed, length - consumed), outviews);
    if (!run.ok()) return engine::error_text(run.error());
    trim.pass(outbuffer, run.value().frames_produced, sink);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resample_planes_into(helpers::PlaneSource& source, std::uint16_t sample_rate_input,
                                                std::uint16_t sample_rate_output, std::uint8_t channels,
                                                helpers::InterleavedSink& sink) {
  // Released on every way out, as the planes handed to the driver are.
  struct Release {
    helpers::PlaneSource& source;
    ~Release() { source.release(); }
  } release{source};
  const std::size_t nbr_input_frames = source.plane_count() == 0 ? 0 : source.plane_length(0);
  std::optional<MonotonicInstant> start;
  if (logging::log_enabled(logging::LogLevel::Debug)) start = MonotonicInstant::now();
  log_debug(kTargetLib, [&] {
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
  log_debug(kTargetLib, [&] {
    return str_cat("Ratio to apply is ", format_debug_float(ratio), " outdata is a vec of ", channels,
                   " vec(s) and each sub-vec sould has a capacity of ", capacity_estimate, ", real capacity is about ",
                   channels == 0 ? std::size_t{0} : capacity_estimate, " ");
  });

  const auto nbr_output_frames = static_cast<std::size_t>(
      (static_cast<double>(nbr_input_frames) * static_cast<double>(sample_rate_output)) /
      static_cast<double>(sample_rate_input));

  Trim trim{0, nbr_output_frames};
  {
    auto created = PolynomialResampler::create(ratio, MAX_RELATIVE_RATIO, engine::InterpolationOrder::Degree7,
                                               CHUNK_FRAMES, channels);
    if (!created.ok()) return engine::error_text(created.error());
    trim.frames_to_skip = created.value().delay_frames();
    // No more than nbr_output_frames frames ever reach the sink.
    // The caller learns from its sink why room could not be had.
    if (!sink.reserve(nbr_output_frames * channels)) return std::string("No room for the result");
    if (auto error = run_all_chunks(created.value(), source, trim, sink)) return error;
  }
  source.release();

  log_debug(kTargetLib, [&] { return str_cat("nbr_output_frames is equal to ", nbr_output_frames, " "); });
  log_debug(kTargetLib, [&] {
    const std::uint64_t elapsed = start ? start->nanoseconds_until(MonotonicInstant::now()) : 0;
    return str_cat("Resampling buffer took: ", format_duration(elapsed));
  });
  // The trimming has happened run by run; this line reports its bounds as they came out.
  log_debug(kTargetHelpers, [&] {
    const std::size_t length = channels == 0 ? 0 : trim.produced;
    const std::size_t end = std::min(length, trim.frames_to_skip + trim.frames_to_write);
    return str_cat("frames_to_skip ", trim.frames_to_skip, " frames_to_write ", trim.frames_to_write, " end is ", end,
                   " frames[0] has ", length, " elements");
  });
  return std::nullopt;
}

ResampleOutput resample_planes(ChannelPlanes planes, std::uint16_t sample_rate_input,
                               std::uint16_t sample_rate_output, std::uint8_t channels) {
  helpers::DecodedPlanes source(std::move(planes));
  helpers::FloatSink sink;
  if (auto error = resample_planes_into(source, sample_rate_input, sample_rate_output, channels, sink)) {
    return {{}, std::move(*error)};
  }
  return {sink.take(), std::nullopt};
}

}  // namespace ostrel
