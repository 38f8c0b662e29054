// The PCM steps around the engine, run by run as the driver takes them: decoding a Buffer's
// I16 or F32 frames into run room, and interleaving and encoding run planes into a result.
// Samples per second, for 1, 2 and 8 channels. And the three 16-bit rules on one interleaved
// piece in the cache (truncation, rounding, TPDF dither), so that their cost per sample shows
// without the interleaving and the stores to a large result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "pcm/frame_source.h"
#include "pcm/pcm_encode.h"
#include "pcm/sinks.h"
#include "testing/whole_signal.h"

namespace {

using ostrel::testing::i16_vec_to_bytes;
using ostrel::testing::f32_vec_to_bytes;

using ostrel::ChannelPlanes;
using namespace ostrel::helpers;

constexpr std::size_t kRunFrames = 1024;
constexpr std::size_t kFrames = 44100 * 10;

// Room kept from one iteration to the next, so that the page faults of a fresh result do not count.
class ReusedStore final : public ByteStore {
 public:
  bool reserve(std::size_t bytes) override {
    if (room_.size() < bytes) room_.resize(bytes);
    size_ = 0;
    return true;
  }
  std::span<std::uint8_t> next(std::size_t bytes) override { return {room_.data() + size_, bytes}; }
  void commit(std::size_t bytes) override { size_ += bytes; }
  std::size_t size() const override { return size_; }

 private:
  std::vector<std::uint8_t> room_;
  std::size_t size_ = 0;
};

// Signal-like I16 and F32 bytes: random samples of moderate size, as a loud recording has.
std::vector<std::uint8_t> pcm_bytes(bool i16, std::size_t samples) {
  std::mt19937 generator(2);
  std::uniform_real_distribution<float> value(-0.9f, 0.9f);
  std::vector<float> floats(samples);
  for (auto& v : floats) v = value(generator);
  return i16 ? i16_vec_to_bytes(floats) : f32_vec_to_bytes(floats);
}

void set_rate(benchmark::State& state, std::size_t samples_per_iteration) {
  const auto processed = static_cast<double>(samples_per_iteration) * static_cast<double>(state.iterations());
  state.counters["samples_per_second"] = benchmark::Counter(processed, benchmark::Counter::kIsRate);
}

template <bool I16>
void BM_DecodeRuns(benchmark::State& state) {
  const auto channels = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> bytes = pcm_bytes(I16, kFrames * channels);
  ChannelPlanes room(channels, std::vector<float>(kRunFrames));
  const std::vector<std::span<float>> rooms(room.begin(), room.end());
  for (auto _ : state) {
    BytesFrames source(I16 ? SampleEncoding::I16 : SampleEncoding::F32, bytes, channels);
    for (std::size_t first = 0; first < kFrames; first += kRunFrames) {
      source.read(first, kRunFrames, rooms);
      benchmark::DoNotOptimize(room[0].data());
    }
  }
  set_rate(state, kFrames * channels);
}
BENCHMARK(BM_DecodeRuns<true>)->Name("decode_runs/I16")->Arg(1)->Arg(2)->Arg(8);
BENCHMARK(BM_DecodeRuns<false>)->Name("decode_runs/F32")->Arg(1)->Arg(2)->Arg(8);

template <bool I16>
void BM_EncodeRuns(benchmark::State& state) {
  const auto channels = static_cast<std::size_t>(state.range(0));
  ChannelPlanes run(channels, std::vector<float>(kRunFrames));
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> value(-0.9f, 0.9f);
  for (auto& plane : run) {
    for (auto& v : plane) v = value(generator);
  }
  ReusedStore store;
  for (auto _ : state) {
    store.reserve(kFrames * channels * (I16 ? 2 : 4));
    if constexpr (I16) {
      I16BytesSink sink(store);
      for (std::size_t f = 0; f < kFrames; f += kRunFrames) sink.append(run, 0, std::min(kRunFrames, kFrames - f));
    } else {
      F32BytesSink sink(store);
      for (std::size_t f = 0; f < kFrames; f += kRunFrames) sink.append(run, 0, std::min(kRunFrames, kFrames - f));
    }
    benchmark::DoNotOptimize(store.size());
  }
  set_rate(state, kFrames * channels);
}
BENCHMARK(BM_EncodeRuns<true>)->Name("encode_runs/I16")->Arg(1)->Arg(2)->Arg(8);
BENCHMARK(BM_EncodeRuns<false>)->Name("encode_runs/F32")->Arg(1)->Arg(2)->Arg(8);

enum class Rule { Truncate, Round, Dither };

template <Rule R>
void BM_EncodeI16(benchmark::State& state) {
  const auto samples = static_cast<std::size_t>(state.range(0));
  std::vector<float> piece(samples);
  std::mt19937 generator(4);
  std::uniform_real_distribution<float> value(-0.9f, 0.9f);
  for (auto& v : piece) v = value(generator);
  std::vector<std::uint8_t> out(2 * samples);
  TpdfDither dither(0);
  for (auto _ : state) {
    if constexpr (R == Rule::Truncate) encode_i16(piece, out.data());
    if constexpr (R == Rule::Round) encode_i16_rounded(piece, out.data());
    if constexpr (R == Rule::Dither) encode_i16_dithered(piece, out.data(), dither);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rate(state, samples);
}
BENCHMARK(BM_EncodeI16<Rule::Truncate>)->Name("encode_i16/truncate")->Arg(4096);
BENCHMARK(BM_EncodeI16<Rule::Round>)->Name("encode_i16/round")->Arg(4096);
BENCHMARK(BM_EncodeI16<Rule::Dither>)->Name("encode_i16/dither")->Arg(4096);

void BM_DitherFill(benchmark::State& state) {
  std::vector<float> values(static_cast<std::size_t>(state.range(0)));
  TpdfDither dither(0);
  for (auto _ : state) {
    dither.fill(values);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  set_rate(state, values.size());
}
BENCHMARK(BM_DitherFill)->Name("tpdf_fill")->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
