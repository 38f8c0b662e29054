// The whole-signal driver, the one path every operation's data takes: a FrameSource's frames,
// decoded a piece at a time straight into the engine's buffers; one PolynomialResampler
// (degree 7, CHUNK_FRAMES output frames per run) fed in full runs while the input lasts and
// one run padded with silence for what is left; each run's output, trimmed of the engine's
// delay and cut at trunc(frames * output rate / input rate) frames, handed to a sink as it is
// produced (interleaved and encoded there). The engine is not flushed, so an input that ends on
// or just before a run boundary gives up to a few frames less (at high ratios up to several
// times the ratio, and nothing at all for an input shorter than about one run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logging/log_batch.h"
#include "pcm/channel_planes.h"
#include "pcm/frame_source.h"
#include "pcm/sinks.h"

namespace ostrel {

// Output frames per engine run.
inline constexpr std::size_t CHUNK_FRAMES = 1024;
// Handed to the engine as max_resample_ratio_relative; it only widens the engine's buffers.
inline constexpr double MAX_RELATIVE_RATIO = 1.1;

// Time spent reading (decoding) the source and writing (encoding) into the sink, summed over
// the pieces; measured only while debug lines are admitted, else 0.
struct PipelineTimes {
  std::uint64_t reading_nanoseconds = 0;
  std::uint64_t writing_nanoseconds = 0;
};

// Resamples the whole signal of `source` into `sink`. The first plane's length is the input
// length; a shorter plane fails the call when a run needs more than it still holds, and is
// padded with silence in the final run otherwise. Gives the engine error's text on failure
// (the sink may then hold part of the result): an input rate of 0 (BadSampleRates), an output
// rate of 0 (BadRatio), a ratio above CHUNK_FRAMES / 2 (RatioTooLarge), a plane count other
// than channels (InputChannelCountMismatch) and a plane too short for a run (InputTooShort);
// the source's own failure; or a text of its own when the sink had no room. The driver's debug
// lines go into `lines`, for the caller to write after its own.
std::optional<std::string> resample_frames(helpers::FrameSource& source, std::uint32_t sample_rate_input,
                                           std::uint32_t sample_rate_output, std::size_t channels,
                                           helpers::InterleavedSink& sink, logging::LogBatch& lines,
                                           PipelineTimes& times);

}  // namespace ostrel
