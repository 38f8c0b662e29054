// The band-limited converter: its loops in every variant this CPU runs (a block of 256 row sums
// of 176 taps for one channel, for a pair and for a group of four, the cubic rows), and whole
// streams through the
// chosen variant at the rate pairs of the quality table, mono and stereo, one second of input
// per iteration into output buffers kept from iteration to iteration (so page faults do not
// count). Rates: output frames per second, and seconds of audio per second.
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/sinc/sinc_filter.h"
#include "engine/sinc/sinc_resampler.h"
#include "engine/sinc/sinc_routines.h"
#include "testing/noise.h"

namespace ostrel::engine {
namespace {

using testing::noise;

constexpr std::size_t kFrames = 256;
// A multiple of 16, so rows laid end to end at this stride share the alignment of the table's
// first float up to 64 bytes.
constexpr std::size_t kTaps = 176;

// The starts and rows of 256 frames at 44100 Hz to 48000 Hz over a 160-phase table.
struct Block {
  AlignedFloats table{160 * kTaps};
  // Sized for the furthest read: the last of the 256 starts is 255 * 147 / 160 = 234, so a window
  // ends at 234 + 176 = 410 of 448 frames. The frames left over let the group benchmarks shift
  // their sources; a shift above 38 would read past the end.
  std::vector<float> left = noise(kFrames + kTaps + 16, 1);
  std::vector<float> right = noise(kFrames + kTaps + 16, 2);
  std::vector<std::size_t> starts;
  // Pointers into this object's own table, one per frame. A copied Block would still point at the
  // table of the one it was copied from, so each benchmark builds its own in place.
  std::vector<const float*> rows;

  Block() {
    const std::vector<float> values = noise(table.size(), 3);
    for (std::size_t i = 0; i < table.size(); ++i) table.data()[i] = values[i];
    // Position in 160ths of an input frame: the quotient is the window's start, the remainder the
    // table row. Frame 1 is at 147 (start 0, row 147), frame 2 at 294 (start 1, row 134). As 147
    // and 160 share no factor, the first 160 frames touch each row once and the other 96 repeat
    // the earliest.
    std::uint64_t numerator = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
      starts.push_back(numerator / 160);
      rows.push_back(table.data() + (numerator % 160) * kTaps);
      numerator += 147;
    }
  }
};

// Called after the timing loop, when iterations() holds the full count; kIsRate then divides the
// total by the elapsed time. A frame counts once however many channels it has, so a group of four
// does four sums for each frame reported.
void set_frame_rate(benchmark::State& state, std::size_t frames_per_iteration) {
  state.counters["frames_per_second"] = benchmark::Counter(
      static_cast<double>(frames_per_iteration) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ChannelOutputs(benchmark::State& state, const SincRoutines* routines) {
  const Block block;
  std::vector<float> out(kFrames);
  for (auto _ : state) {
    routines->channel_outputs(block.left.data(), block.starts.data(), block.rows.data(), kTaps, out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_frame_rate(state, kFrames);
}

void BM_PairOutputs(benchmark::State& state, const SincRoutines* routines) {
  const Block block;
  std::vector<float> out0(kFrames), out1(kFrames);
  for (auto _ : state) {
    // Both channels get the same starts, as two channels of one stream would.
    routines->pair_outputs(block.left.data(), block.right.data(), block.starts.data(), block.starts.data(),
                           block.rows.data(), kTaps, out0.data(), out1.data(), kFrames);
    benchmark::DoNotOptimize(out0.data());
    benchmark::DoNotOptimize(out1.data());
    benchmark::ClobberMemory();
  }
  set_frame_rate(state, kFrames);
}

void BM_QuadOutputs(benchmark::State& state, const SincRoutines* routines) {
  const Block block;
  std::vector<std::vector<float>> out(4, std::vector<float>(kFrames));
  // Four different windows from two buffers: the shifts of 3 and 5 frames also give the sources
  // different alignments. The furthest read ends at 234 + 5 + 176 = 415, inside the 448 frames.
  const float* sources[4] = {block.left.data(), block.left.data() + 3, block.right.data(), block.right.data() + 5};
  float* const sinks[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
  for (auto _ : state) {
    routines->quad_outputs(sources, block.starts.data(), block.rows.data(), kTaps, sinks, kFrames);
    benchmark::DoNotOptimize(out[3].data());
    benchmark::ClobberMemory();
  }
  set_frame_rate(state, kFrames);
}

void BM_OctoOutputs(benchmark::State& state, const SincRoutines* routines) {
  const Block block;
  std::vector<std::vector<float>> out(8, std::vector<float>(kFrames));
  // The largest shift, 11, ends the last window at 234 + 11 + 176 = 421 of 448 frames.
  const float* sources[8] = {block.left.data(),  block.left.data() + 3,  block.left.data() + 6,  block.left.data() + 9,
                             block.right.data(), block.right.data() + 5, block.right.data() + 7, block.right.data() + 11};
  float* sinks[8];
  for (int i = 0; i < 8; ++i) sinks[i] = out[i].data();
  for (auto _ : state) {
    routines->octo_outputs(sources, block.starts.data(), block.rows.data(), kTaps, sinks, kFrames);
    benchmark::DoNotOptimize(out[7].data());
    benchmark::ClobberMemory();
  }
  set_frame_rate(state, kFrames);
}

void BM_CubicRows(benchmark::State& state, const SincRoutines* routines) {
  const std::size_t frames = 64;
  // 64 segments of four rows' worth of floats each, which the loop below hands out one per output
  // row.
  AlignedFloats blocks(64 * 4 * kTaps);
  const std::vector<float> values = noise(blocks.size(), 4);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks.data()[i] = values[i];
  std::vector<const float*> segments;
  std::vector<float> fractions = noise(frames, 5);
  for (std::size_t f = 0; f < frames; ++f) {
    // 37 is odd, so f * 37 modulo 64 visits each segment exactly once, out of order: 0, 37, 10, 47
    // and so on. Reads therefore jump about the table instead of walking through it.
    segments.push_back(blocks.data() + ((f * 37) % 64) * 4 * kTaps);
    // The noise is signed; dropping the sign keeps the fractions from being negative.
    fractions[f] = fractions[f] < 0 ? -fractions[f] : fractions[f];
  }
  AlignedFloats rows(frames * kTaps);
  for (auto _ : state) {
    routines->cubic_rows(segments.data(), fractions.data(), kTaps, rows.data(), frames);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
  // The rate here counts interpolated rows, not audio frames.
  set_frame_rate(state, frames);
}

// One second of input per iteration, in pieces of 4096 frames, through a converter that keeps
// streaming (no reset: the steady state).
void BM_Stream(benchmark::State& state, std::uint32_t rate_in, std::uint32_t rate_out, std::size_t channels) {
  auto made = SincResampler::create(rate_in, rate_out, channels);
  if (!made.ok()) {
    state.SkipWithError("set-up refused");
    return;
  }
  SincResampler& resampler = made.value();
  constexpr std::size_t kPiece = 4096;
  std::vector<std::vector<float>> in;
  for (std::size_t c = 0; c < channels; ++c) in.push_back(noise(rate_in, static_cast<unsigned>(10 + c)));
  // The most one piece should yield, rounded down, plus a margin of 8 for the position carried
  // over between pieces: 4096 frames from 44100 to 48000 give 4458 + 8 = 4466.
  const std::size_t room = static_cast<std::size_t>(static_cast<std::uint64_t>(kPiece) * rate_out / rate_in) + 8;
  std::vector<std::vector<float>> out(channels, std::vector<float>(room));
  std::vector<std::span<const float>> inputs(channels);
  std::vector<std::span<float>> outputs(channels);
  std::uint64_t produced = 0;
  for (auto _ : state) {
    for (std::size_t offset = 0; offset < rate_in; offset += kPiece) {
      // The last piece is shorter: 44100 frames make ten pieces of 4096 and one of 3140.
      const std::size_t n = std::min<std::size_t>(kPiece, rate_in - offset);
      // Asked before process(), which moves the stream on. The count can differ from piece to
      // piece, so the output spans are cut anew each time to exactly what this piece completes.
      const auto ready = static_cast<std::size_t>(resampler.frames_after_input(n));
      for (std::size_t c = 0; c < channels; ++c) {
        inputs[c] = std::span<const float>(in[c].data() + offset, n);
        outputs[c] = std::span<float>(out[c].data(), ready);
      }
      auto counts = resampler.process(inputs, outputs);
      produced += counts.value().frames_produced;
      benchmark::DoNotOptimize(out[0].data());
    }
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
  // An iteration consumes rate_in frames, which is one second of audio, so iterations per second
  // are seconds of audio per second.
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["taps"] = static_cast<double>(resampler.taps());
}

void register_all() {
  std::vector<const SincRoutines*> variants{&sinc_portable()};
  // A null pointer leaves the variant out; the portable one is always measured.
  if (sinc_fused()) variants.push_back(sinc_fused());
  if (sinc_wide()) variants.push_back(sinc_wide());
  for (const SincRoutines* routines : variants) {
    const std::string name = routines->name;
    benchmark::RegisterBenchmark(("ChannelOutputs/" + name).c_str(), BM_ChannelOutputs, routines);
    benchmark::RegisterBenchmark(("PairOutputs/" + name).c_str(), BM_PairOutputs, routines);
    benchmark::RegisterBenchmark(("QuadOutputs/" + name).c_str(), BM_QuadOutputs, routines);
    // A variant may lack this loop, and its null entry must not be called.
    if (routines->octo_outputs) benchmark::RegisterBenchmark(("OctoOutputs/" + name).c_str(), BM_OctoOutputs, routines);
    benchmark::RegisterBenchmark(("CubicRows/" + name).c_str(), BM_CubicRows, routines);
  }
  struct Pair {
    std::uint32_t in, out;
  };
  // The first element names its type so that the bare braces after it can convert to Pair. The
  // last pair has no common factor, so its ratio does not reduce, where 44100 to 48000 reduces to
  // 147 to 160.
  for (Pair p : {Pair{44100, 48000}, {48000, 44100}, {96000, 44100}, {44100, 96000}, {48000, 16000}, {8000, 48000},
                 {44100, 44101}}) {
    for (std::size_t channels : {1, 2}) {
      const std::string name = "Stream/" + std::to_string(p.in) + "_" + std::to_string(p.out) + "/" +
                               (channels == 1 ? "mono" : "stereo");
      benchmark::RegisterBenchmark(name.c_str(), BM_Stream, p.in, p.out, channels)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace ostrel::engine

int main(int argc, char** argv) {
  // Must come before the run: the benchmarks here are registered by this call alone, and a filter
  // given on the command line picks among those registered.
  ostrel::engine::register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
