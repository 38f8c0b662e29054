// ostrel_sinc_tool: streams interleaved 32-bit float frames from stdin to stdout through the
// band-limited converter, for the quality scripts (scripts/quality/) until the JavaScript
// Resampler exists. Input goes in pieces of odd sizes, as a stream would arrive; at the end
// the stream is flushed to trunc(N * rate_out / rate_in) frames for N input frames.
//
// Usage: ostrel_sinc_tool RATE_IN RATE_OUT CHANNELS [portable]
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/sinc/sinc_resampler.h"

namespace {

using ostrel::engine::SincResampler;

// The loop is needed because write() may take only part of the buffer; an interrupted call is
// repeated, and any other error or a zero return gives false.
bool write_all(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to `bytes`; fewer only at the end of the input.
std::size_t read_some(void* data, std::size_t bytes) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < bytes) {
    // Asks only for what is still missing, so a pipe that delivers short pieces still fills the
    // whole request.
    const ssize_t n = ::read(STDIN_FILENO, p + got, bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// One plane per channel plus a scratch buffer of the same frame count; views() and write() must
// not be given more frames than the constructor was.
struct Planar {
  std::vector<std::vector<float>> planes;
  std::vector<float> interleaved;

  Planar(std::size_t channels, std::size_t frames)
      : planes(channels, std::vector<float>(frames)), interleaved(channels * frames) {}

  // The spans point into planes, so they hold only until this object is assigned anew.
  std::vector<std::span<float>> views(std::size_t frames) {
    std::vector<std::span<float>> out;
    for (auto& plane : planes) out.emplace_back(plane.data(), frames);
    return out;
  }

  bool write(std::size_t frames) {
    const std::size_t channels = planes.size();
    for (std::size_t f = 0; f < frames; ++f) {
      // With 2 channels, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
      for (std::size_t c = 0; c < channels; ++c) interleaved[f * channels + c] = planes[c][f];
    }
    return write_all(interleaved.data(), frames * channels * sizeof(float));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s RATE_IN RATE_OUT CHANNELS [portable]\n", argv[0]);
    return 2;
  }
  const auto rate_in = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto rate_out = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto channels = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
  const bool portable = argc == 5 && std::string(argv[4]) == "portable";
  auto made = SincResampler::create(rate_in, rate_out, channels,
                                    portable ? &ostrel::engine::sinc_portable() : nullptr);
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", ostrel::engine::error_text(made.error()).c_str());
    return 1;
  }
  SincResampler& resampler = made.value();

  static constexpr std::size_t kPieces[] = {1, 3, 17, 160, 1021, 4099, 77, 6000, 2};
  // Must be no less than the largest entry of kPieces, since in and raw are sized from it once.
  constexpr std::size_t kLargest = 6000;
  Planar in(channels, kLargest);
  std::vector<float> raw(channels * kLargest);
  Planar out(channels, 0);
  std::uint64_t frames_in = 0, frames_out = 0;
  for (std::size_t piece = 0;; ++piece) {
    const std::size_t want = kPieces[piece % std::size(kPieces)];
    const std::size_t bytes = read_some(raw.data(), want * channels * sizeof(float));
    // The division drops an incomplete last frame: with 2 channels, 20 bytes give 2 frames.
    const std::size_t frames = bytes / (channels * sizeof(float));
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t c = 0; c < channels; ++c) in.planes[c][f] = raw[f * channels + c];
    }
    const auto ready = static_cast<std::size_t>(resampler.frames_after_input(frames));
    // Replacing the buffer loses nothing, as earlier output has already been written.
    if (out.planes[0].size() < ready) out = Planar(channels, ready);
    // Spans stop at frames because the planes may hold older samples beyond it.
    std::vector<std::span<const float>> inputs;
    for (auto& plane : in.planes) inputs.emplace_back(plane.data(), frames);
    auto counts = resampler.process(inputs, out.views(ready));
    // Input left unconsumed would be overwritten by the next piece, so it counts as a failure.
    if (!counts.ok() || counts.value().frames_consumed != frames) {
      std::fprintf(stderr, "process failed\n");
      return 1;
    }
    if (!out.write(ready)) return 1;
    frames_in += frames;
    frames_out += ready;
    // Tested after processing, so a short last piece still reaches the output.
    if (frames < want) break;
  }
  // Multiplies in 64 bits before dividing: 1000 frames from 44100 to 48000 give 1088.
  const std::uint64_t total = frames_in * rate_out / rate_in;
  while (frames_out < total) {
    // Flushes in bounded steps: 5000 remaining frames go out as 4096, then 904.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(total - frames_out, 4096));
    if (out.planes[0].size() < n) out = Planar(channels, n);
    if (!resampler.flush(out.views(n)).ok() || !out.write(n)) return 1;
    frames_out += n;
  }
  return 0;
}
