// resample_planes: resamples a whole signal held in memory. It runs one PolynomialResampler
// (degree 7, CHUNK_FRAMES output frames per run) over the channel planes, pads and runs the
// remainder once, drops the engine's leading delay, cuts the result to
// trunc(frames * output rate / input rate) frames at most and interleaves the channels.
// The engine is not flushed, so an input that ends on or just before a run boundary gives up
// to a few frames less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/helpers/channel_planes.h"
#include "src/helpers/pcm.h"

namespace ostrel {

// Output frames per engine run.
inline constexpr std::size_t CHUNK_FRAMES = 1024;
// Handed to the engine as max_resample_ratio_relative; it only widens the engine's buffers.
inline constexpr double MAX_RELATIVE_RATIO = 1.1;

struct ResampleOutput {
  std::vector<float> samples;        // interleaved output, frame by frame; valid when !error
  std::optional<std::string> error;  // the engine error's text when the call failed
};

// Takes the planes over and releases them before returning. The first plane's length is the
// input length; a shorter plane fails the call when a run needs more than it still holds, and
// is padded with silence in the final run otherwise. Fails with the engine error's text for
// an input rate of 0 (BadSampleRates), an output rate of 0 (BadRatio), a ratio above
// CHUNK_FRAMES / 2 (RatioTooLarge), a plane count other than channels
// (InputChannelCountMismatch) and a plane too short for a run (InputTooShort).
ResampleOutput resample_planes(ChannelPlanes planes, std::uint16_t sample_rate_input,
                               std::uint16_t sample_rate_output, std::uint8_t channels);

// As resample_planes, with the planes read from `source` a run at a time and the result
// handed to `sink` run by run instead of gathered: the same samples in the same order,
// interleaved (and encoded, by the sink) while each run's output is still in the cache. The
// source is released before the call returns. Gives the engine error's text on failure, when
// the sink may hold a part of the result, or a text of its own when the sink had no room.
std::optional<std::string> resample_planes_into(helpers::PlaneSource& source, std::uint16_t sample_rate_input,
                                                std::uint16_t sample_rate_output, std::uint8_t channels,
                                                helpers::InterleavedSink& sink);

}  // namespace ostrel
