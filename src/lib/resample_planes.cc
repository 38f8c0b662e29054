// The whole-signal driver: one engine per call, fed run by run from views into the planes,
// its output gathered per channel, then trimmed of the delay and interleaved.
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

ResampleOutput failed(const auto& error) { return {{}, engine::error_text(error)}; }

void append_chunk(ChannelPlanes& outdata, const ChannelPlanes& outbuffer, std::size_t frames) {
  const std::size_t planes = std::min(outdata.size(), outbuffer.size());
  for (std::size_t ch = 0; ch < planes; ++ch) {
    const auto& chunk = outbuffer[ch];
    outdata[ch].insert(outdata[ch].end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(frames));
  }
}

// Runs the engine over the whole input, appending every run's output to outdata: full runs
// while the first plane holds enough frames, then one padded run for what is left. Gives the
// engine error's text if a run is refused.
std::optional<std::string> run_all_chunks(PolynomialResampler& resampler, const ChannelPlanes& planes,
                                          ChannelPlanes& outdata) {
  const std::size_t channels = resampler.channel_count();
  ChannelPlanes outbuffer(channels, std::vector<float>(CHUNK_FRAMES, 0.0f));
  const std::vector<std::span<float>> outviews(outbuffer.begin(), outbuffer.end());
  std::vector<std::span<const float>> remaining(planes.begin(), planes.end());
  log_debug(kTargetLib, [&] {
    return str_cat("Resampler_delay is ", resampler.delay_frames(), " outbuffer is a vec of ", channels,
                   " vec(s) and each sub-vec has a capacity of ",
                   outbuffer.empty() ? std::size_t{0} : outbuffer[0].capacity(), " ");
  });

  // The engine would notice a wrong plane count only at its first run; an empty input has none.
  if (planes.size() != channels) {
    return engine::error_text(EngineRunError{engine::InputChannelCountMismatch{channels, planes.size()}});
  }
  if (remaining.empty()) return std::nullopt;

  while (remaining[0].size() >= resampler.frames_needed()) {
    auto run = resampler.run_chunk(remaining, outviews);
    if (!run.ok()) return engine::error_text(run.error());
    // The run checked that every plane held the frames it consumed.
    for (auto& view : remaining) view = view.subspan(run.value().frames_consumed);
    append_chunk(outdata, outbuffer, run.value().frames_produced);
  }
  if (!remaining[0].empty()) {
    auto run = resampler.run_final_chunk(remaining, outviews);
    if (!run.ok()) return engine::error_text(run.error());
    append_chunk(outdata, outbuffer, run.value().frames_produced);
  }
  return std::nullopt;
}

// Frames frames_to_skip up to frames_to_skip + frames_to_write (or the end of the planes, if
// sooner), interleaved. All planes have the same length. Each plane is released as soon as
// it has been copied.
std::vector<float> interleave_trimmed(ChannelPlanes frames, std::size_t frames_to_skip, std::size_t frames_to_write) {
  const std::size_t length = frames.empty() ? 0 : frames[0].size();
  const std::size_t end =
      frames_to_skip >= length ? length : frames_to_skip + std::min(frames_to_write, length - frames_to_skip);
  log_debug(kTargetHelpers, [&] {
    return str_cat("frames_to_skip ", frames_to_skip, " frames_to_write ", frames_to_write, " end is ", end,
                   " frames[0] has ", length, " elements");
  });

  std::vector<float> interleaved;
  if (frames_to_skip >= end) return interleaved;
  const std::size_t kept = end - frames_to_skip;
  const std::size_t planes = frames.size();
  interleaved.resize(kept * planes);
  for (std::size_t p = 0; p < planes; ++p) {
    const float* source = frames[p].data() + frames_to_skip;
    for (std::size_t f = 0; f < kept; ++f) interleaved[f * planes + p] = source[f];
    std::vector<float>().swap(frames[p]);
  }
  return interleaved;
}

}  // namespace

ResampleOutput resample_planes(ChannelPlanes planes, std::uint16_t sample_rate_input,
                               std::uint16_t sample_rate_output, std::uint8_t channels) {
  const std::size_t nbr_input_frames = planes.empty() ? 0 : planes[0].size();
  std::optional<MonotonicInstant> start;
  if (logging::log_enabled(logging::LogLevel::Debug)) start = MonotonicInstant::now();
  log_debug(kTargetLib, [&] {
    return str_cat("Sample ", sample_rate_input, " for output ", sample_rate_output, " and nbr_input_frames ",
                   nbr_input_frames);
  });
  // Before any quotient by the input rate is formed.
  if (sample_rate_input == 0) return failed(EngineSetupError{engine::BadSampleRates{0, sample_rate_output}});

  // Room for twice the expected output, so that appending a run seldom reallocates.
  const float expected_frames = (static_cast<float>(nbr_input_frames) * static_cast<float>(sample_rate_output)) /
                                static_cast<float>(sample_rate_input);
  const std::size_t capacity_estimate = 2 * static_cast<std::size_t>(expected_frames);
  ChannelPlanes outdata(channels);
  for (auto& plane : outdata) plane.reserve(capacity_estimate);

  const double ratio = static_cast<double>(sample_rate_output) / static_cast<double>(sample_rate_input);
  log_debug(kTargetLib, [&] {
    return str_cat("Ratio to apply is ", format_debug_float(ratio), " outdata is a vec of ", channels,
                   " vec(s) and each sub-vec sould has a capacity of ", capacity_estimate, ", real capacity is about ",
                   outdata.empty() ? std::size_t{0} : outdata[0].capacity(), " ");
  });

  std::size_t delay = 0;
  {
    auto created = PolynomialResampler::create(ratio, MAX_RELATIVE_RATIO, engine::InterpolationOrder::Degree7,
                                               CHUNK_FRAMES, channels);
    if (!created.ok()) return failed(created.error());
    delay = created.value().delay_frames();
    if (auto error = run_all_chunks(created.value(), planes, outdata)) return {{}, std::move(*error)};
  }
  ChannelPlanes().swap(planes);

  const auto nbr_output_frames = static_cast<std::size_t>(
      (static_cast<double>(nbr_input_frames) * static_cast<double>(sample_rate_output)) /
      static_cast<double>(sample_rate_input));
  log_debug(kTargetLib, [&] { return str_cat("nbr_output_frames is equal to ", nbr_output_frames, " "); });
  log_debug(kTargetLib, [&] {
    const std::uint64_t elapsed = start ? start->nanoseconds_until(MonotonicInstant::now()) : 0;
    return str_cat("Resampling buffer took: ", format_duration(elapsed));
  });

  return {interleave_trimmed(std::move(outdata), delay, nbr_output_frames), std::nullopt};
}

}  // namespace ostrel
