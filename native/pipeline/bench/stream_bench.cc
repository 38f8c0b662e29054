// The band-limited stream's front end around its converter: 10 s of two sines through a 'high'
// StreamResampler in 64 KiB chunks into room sized once (as the Resampler's process() runs it),
// F32 and I16, mono and stereo, 44100 <-> 48000 Hz; and beside it the bare SincResampler over
// the same signal already in planes, fed as many frames at a time into one run of room, the
// floor any front end stands on. The difference is what decoding, copying, rounding and
// interleaving cost per stream. Creating the stream or the converter is timed apart.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/sinc/sinc_resampler.h"
#include "pcm/channel_planes.h"
#include "pcm/pcm_encode.h"
#include "pipeline/stream_resampler.h"

namespace {

using ostrel::StreamResampler;
using ostrel::helpers::Dither;
using ostrel::helpers::SampleEncoding;

constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
constexpr std::size_t kSeconds = 10;
constexpr std::size_t kRunFrames = 8192;

struct Pair {
  std::uint32_t in;
  std::uint32_t out;
};
constexpr Pair kPairs[] = {{44100, 48000}, {48000, 44100}, {96000, 44100}, {48000, 16000}};

float two_sines(std::size_t n, double rate) {
  constexpr double kTwoPi = 6.283185307179586;
  return static_cast<float>(0.4 * std::sin(kTwoPi * 997 * static_cast<double>(n) / rate) +
                            0.3 * std::sin(kTwoPi * 5003 * static_cast<double>(n) / rate));
}

// The signal as interleaved bytes of the encoding (I16 truncated, as scripts/quality/speed.js
// makes it).
std::vector<std::uint8_t> signal_bytes(std::uint32_t rate, std::size_t channels, SampleEncoding encoding) {
  const std::size_t frames = rate * kSeconds;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(frames * channels * 4);
  for (std::size_t n = 0; n < frames; ++n) {
    const float v = two_sines(n, rate);
    for (std::size_t ch = 0; ch < channels; ++ch) {
      if (encoding == SampleEncoding::F32) {
        std::uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
      } else {
        const auto value = static_cast<std::int16_t>(std::trunc(v * 32767.0));
        std::uint8_t raw[2];
        std::memcpy(raw, &value, 2);
        bytes.insert(bytes.end(), raw, raw + 2);
      }
    }
  }
  return bytes;
}

// Args: pair index, channels, encoding (0 F32, 1 I16), dither (0 none, 1 TPDF).
void BM_StreamHigh(benchmark::State& state) {
  const Pair pair = kPairs[state.range(0)];
  const auto channels = static_cast<std::size_t>(state.range(1));
  const SampleEncoding encoding = state.range(2) == 0 ? SampleEncoding::F32 : SampleEncoding::I16;
  StreamResampler::Settings settings;
  settings.sample_rate_input = pair.in;
  settings.sample_rate_output = pair.out;
  settings.channels = channels;
  settings.encoding = encoding;
  settings.quality = ostrel::StreamQuality::High;
  settings.dither = state.range(3) == 0 ? Dither::None : Dither::Tpdf;
  std::string error;
  auto stream = StreamResampler::create(settings, error);
  if (!stream) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<std::uint8_t> input = signal_bytes(pair.in, channels, encoding);
  const std::size_t room_bytes = static_cast<std::size_t>(
      std::max(*stream->max_output_bytes(kChunkBytes), *stream->max_output_bytes(0)));
  std::vector<std::uint8_t> room(room_bytes, 1);
  for (auto _ : state) {
    stream->reset();
    for (std::size_t at = 0; at < input.size(); at += kChunkBytes) {
      const std::size_t size = std::min(kChunkBytes, input.size() - at);
      benchmark::DoNotOptimize(stream->process({input.data() + at, size}, room));
    }
    benchmark::DoNotOptimize(stream->flush(room));
    benchmark::ClobberMemory();
  }
}

// Args: pair index, channels, the frames of a 64 KiB chunk's encoding (0 F32, 1 I16).
void BM_EngineHigh(benchmark::State& state) {
  const Pair pair = kPairs[state.range(0)];
  const auto channels = static_cast<std::size_t>(state.range(1));
  const std::size_t chunk_frames = kChunkBytes / (channels * (state.range(2) == 0 ? 4 : 2));
  auto created = ostrel::engine::SincResampler::create(pair.in, pair.out, channels);
  if (!created.ok()) {
    state.SkipWithError("no converter");
    return;
  }
  ostrel::engine::SincResampler sinc = std::move(created.value());
  const std::size_t frames = pair.in * kSeconds;
  ostrel::ChannelPlanes planes(channels, std::vector<float>(frames));
  for (auto& plane : planes) {
    for (std::size_t n = 0; n < frames; ++n) plane[n] = two_sines(n, pair.in);
  }
  ostrel::ChannelPlanes run(channels, std::vector<float>(kRunFrames));
  std::vector<std::span<const float>> inputs(channels);
  std::vector<std::span<float>> outputs(channels);
  for (std::size_t ch = 0; ch < channels; ++ch) outputs[ch] = run[ch];
  const std::uint64_t length = static_cast<std::uint64_t>(static_cast<double>(frames) * pair.out / pair.in);
  for (auto _ : state) {
    sinc.reset();
    for (std::size_t at = 0; at < frames; at += chunk_frames) {
      std::size_t used = 0;
      const std::size_t size = std::min(chunk_frames, frames - at);
      for (;;) {
        for (std::size_t ch = 0; ch < channels; ++ch) inputs[ch] = {planes[ch].data() + at + used, size - used};
        const auto counts = sinc.process(inputs, outputs).value();
        used += counts.frames_consumed;
        benchmark::DoNotOptimize(run[0].data());
        if (used == size && counts.frames_produced < kRunFrames) break;
      }
    }
    while (sinc.frames_written() < length) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kRunFrames, length - sinc.frames_written()));
      std::vector<std::span<float>> tail(channels);
      for (std::size_t ch = 0; ch < channels; ++ch) tail[ch] = {run[ch].data(), count};
      benchmark::DoNotOptimize(sinc.flush(tail).value());
    }
    benchmark::ClobberMemory();
  }
}

// Args: pair index, channels. A stream made and dropped, and the bare converter.
void BM_CreateStreamHigh(benchmark::State& state) {
  StreamResampler::Settings settings;
  settings.sample_rate_input = kPairs[state.range(0)].in;
  settings.sample_rate_output = kPairs[state.range(0)].out;
  settings.channels = static_cast<std::size_t>(state.range(1));
  settings.quality = ostrel::StreamQuality::High;
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(StreamResampler::create(settings, error));
}

void BM_CreateEngineHigh(benchmark::State& state) {
  const Pair pair = kPairs[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ostrel::engine::SincResampler::create(pair.in, pair.out, static_cast<std::size_t>(state.range(1))));
  }
}

void stream_args(benchmark::internal::Benchmark* bench) {
  for (int pair = 0; pair < 4; ++pair) {
    for (int channels : {1, 2}) {
      for (int encoding : {0, 1}) bench->Args({pair, channels, encoding, 0});
      bench->Args({pair, channels, 1, 1});
    }
  }
  bench->ArgNames({"pair", "channels", "i16", "dither"});
}

void engine_args(benchmark::internal::Benchmark* bench) {
  for (int pair = 0; pair < 4; ++pair) {
    for (int channels : {1, 2}) {
      for (int encoding : {0, 1}) bench->Args({pair, channels, encoding});
    }
  }
  bench->ArgNames({"pair", "channels", "i16_chunks"});
}

BENCHMARK(BM_CreateStreamHigh)->ArgsProduct({{0, 1}, {1, 2}})->ArgNames({"pair", "channels"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateEngineHigh)->ArgsProduct({{0, 1}, {1, 2}})->ArgNames({"pair", "channels"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamHigh)->Apply(stream_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineHigh)->Apply(engine_args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
