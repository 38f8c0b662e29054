// Rates, a channel count and a signal into the whole-signal driver. A call with valid rates
// and planes of equal length must succeed with exactly the frames the trimming rule keeps,
// max(0, min(L, delay + trunc(n * out / in)) - delay) with L = CHUNK_FRAMES per run, and its
// output must be finite and within the interpolator's gain of the input's peak when the input
// is finite. Refusals must be the ones the driver documents.
//
// Input: rate in (u16), rate out (u16), channel count (u8, taken modulo 9), a mode byte, then
// the signal as raw I16 or F32 bytes decoded as the operations decode them. Mode bit 0
// selects F32; bit 1 copies plane 0 into every plane, whose outputs must then agree frame by
// frame; bits 2 to 7 scale I16 samples by a power of two.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/lagrange/polynomial_resampler.h"
#include "fuzz_support.h"
#include "pcm/pcm_decode.h"
#include "pcm/pcm_encode.h"
#include "pipeline/resample_planes.h"
#include "testing/whole_signal.h"

namespace {

using ostrel::CHUNK_FRAMES;
using ostrel::ChannelPlanes;
using ostrel::fuzz::require;

// The sum of |Lagrange basis| of the 8-point kernel between its middle nodes peaks at 1.488,
// so no output frame may exceed the input's peak by more than that (plus rounding).
constexpr double kKernelGain = 1.5;
// Inputs above this stay far from float overflow after interpolation.
constexpr double kLargestFiniteInput = 18446744073709551616.0;  // 2^64

// The engine runs the driver makes for n input frames: full runs while the input holds the
// engine's next frame count, then one padded run for any rest. The counts do not depend on
// the samples or the channel count.
std::size_t count_runs(double ratio, std::size_t frames) {
  auto created = ostrel::engine::PolynomialResampler::create(ratio, ostrel::MAX_RELATIVE_RATIO,
                                                             ostrel::engine::InterpolationOrder::Degree7, CHUNK_FRAMES, 1);
  require(created.ok(), "the engine accepts every ratio the driver accepts");
  auto& engine = created.value();
  std::vector<float> silence(engine.channel_buffer_length());
  std::vector<float> out(CHUNK_FRAMES);
  const std::span<float> out_view(out);
  std::size_t runs = 0;
  while (frames >= engine.frames_needed()) {
    const std::span<const float> in(silence.data(), engine.frames_needed());
    auto run = engine.run_chunk(std::span(&in, 1), std::span(&out_view, 1));
    require(run.ok(), "a run over enough silence succeeds");
    frames -= run.value().frames_consumed;
    ++runs;
  }
  return runs + (frames > 0 ? 1 : 0);
}

ChannelPlanes decode(std::span<const std::uint8_t> bytes, std::size_t channels, std::uint8_t mode) {
  if (mode & 1) return ostrel::testing::f32_buffer_to_vecs(bytes, channels);
  ChannelPlanes planes = ostrel::testing::i16_buffer_to_vecs(bytes, channels);
  const float gain = std::ldexp(1.0f, mode >> 2);
  for (auto& plane : planes) {
    for (float& sample : plane) sample *= gain;
  }
  return planes;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ostrel::fuzz::FuzzInput input(data, size);
  const std::uint16_t rate_in = input.take_u16();
  const std::uint16_t rate_out = input.take_u16();
  const auto channels = static_cast<std::uint8_t>(input.take_u8() % 9);
  const std::uint8_t mode = input.take_u8();
  // Below 1/64 the engine's buffers grow past what a fuzzer should allocate per input.
  if (rate_in != 0 && std::uint32_t{rate_out} * 64 < rate_in) return 0;

  ChannelPlanes planes = decode(input.rest(), channels, mode);
  if ((mode & 2) && !planes.empty()) {
    for (auto& plane : planes) plane = planes[0];
  }
  const std::size_t frames = planes.empty() ? 0 : planes[0].size();
  const bool equal_planes =
      std::all_of(planes.begin(), planes.end(), [&](const auto& plane) { return plane.size() == frames; });
  double peak = 0.0;
  bool finite = true;
  for (const auto& plane : planes) {
    for (const float sample : plane) {
      finite = finite && std::isfinite(sample) && std::fabs(sample) <= kLargestFiniteInput;
      if (finite) peak = std::max(peak, static_cast<double>(std::fabs(sample)));
    }
  }

  const ostrel::testing::ResampleOutput output = ostrel::testing::resample_planes(std::move(planes), rate_in, rate_out, channels);

  const double ratio = rate_in == 0 ? 0.0 : static_cast<double>(rate_out) / rate_in;
  if (rate_in == 0) {
    require(output.error && starts_with(*output.error, "Input and output sample rates must both be > 0"),
            "an input rate of 0 is refused");
    return 0;
  }
  if (rate_out == 0) {
    require(output.error && starts_with(*output.error, "Invalid resample_ratio provided: 0."),
            "an output rate of 0 is refused");
    return 0;
  }
  if (ratio > static_cast<double>(CHUNK_FRAMES) / 2) {
    require(output.error.has_value(), "a ratio above CHUNK_FRAMES / 2 is refused");
    return 0;
  }
  if (!equal_planes) {
    // Planes of a partial last frame may only be refused for running short.
    if (output.error) require(starts_with(*output.error, "Insufficient buffer size "), "only InputTooShort");
  } else {
    require(!output.error, "valid rates and equal planes succeed");
  }
  if (output.error) {
    require(output.samples.empty(), "a failed call gives no samples");
    return 0;
  }

  const std::size_t runs = count_runs(ratio, frames);
  const std::size_t produced = CHUNK_FRAMES * runs;
  const auto delay = static_cast<std::size_t>(std::trunc(ratio * 4.0));
  const auto wanted = static_cast<std::size_t>(static_cast<double>(frames) * rate_out / rate_in);
  const std::size_t end = std::min(produced, delay + wanted);
  const std::size_t kept = end > delay ? end - delay : 0;
  require(output.samples.size() == kept * channels, "result length follows the trimming rule");
  // The runs reach the end of the input, and no run starts after it.
  const double input_per_run = static_cast<double>(CHUNK_FRAMES) / ratio;
  require(frames == 0 || static_cast<double>(runs) * input_per_run + 32.0 >= static_cast<double>(frames),
          "the runs cover the input");
  require(runs == 0 || static_cast<double>(runs - 1) * input_per_run <= static_cast<double>(frames) + 32.0,
          "no run beyond the input");

  if (finite) {
    for (const float sample : output.samples) {
      require(std::isfinite(sample), "finite input gives finite output");
      require(std::fabs(sample) <= kKernelGain * peak, "output within the kernel's gain of the input peak");
    }
  }
  if ((mode & 2) && channels > 1) {
    for (std::size_t at = 0; at < output.samples.size(); at += channels) {
      for (std::size_t ch = 1; ch < channels; ++ch) {
        require(std::bit_cast<std::uint32_t>(output.samples[at + ch]) == std::bit_cast<std::uint32_t>(output.samples[at]),
                "identical planes give identical channels");
      }
    }
  }
  return 0;
}
