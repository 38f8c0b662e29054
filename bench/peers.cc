// Peer resamplers for the benchmark: libsamplerate (linear, zero-order hold), soxr (quick, low)
// and speexdsp (quality 0), each on the whole signal at once, interleaved 32-bit float in and
// out, its own set-up and the output allocation inside the timing; plus the floor of a memcpy
// of the output-sized data and its conversion to 16-bit. One thread throughout (soxr is told so).
//
// Usage: ostrel_peers RATE_IN RATE_OUT CHANNELS SECONDS RUNS
// Prints one JSON object per line: {"peer": name, "frames": output frames, "ms": [times]}.
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Case {
  unsigned rate_in;
  unsigned rate_out;
  unsigned channels;
  std::size_t frames_in;
};

// The same kind of signal as the JavaScript side: two sines per channel, below full scale.
std::vector<float> make_signal(const Case& c) {
  std::vector<float> samples(c.frames_in * c.channels);
  for (std::size_t f = 0; f < c.frames_in; ++f) {
    for (unsigned ch = 0; ch < c.channels; ++ch) {
      const double x = static_cast<double>(f);
      samples[f * c.channels + ch] =
          static_cast<float>(0.45 * std::sin(x * (0.01 + 0.003 * ch)) + 0.35 * std::sin(x * (0.2 + 0.01 * ch)));
    }
  }
  return samples;
}

std::size_t expected_frames(const Case& c) {
  return static_cast<std::size_t>(static_cast<double>(c.frames_in) * c.rate_out / c.rate_in);
}

// Fresh output per call, as every call of the add-on allocates its result; new[] leaves the
// pages untouched until the resampler writes them.
std::unique_ptr<float[]> fresh_output(std::size_t samples) { return std::unique_ptr<float[]>(new float[samples]); }

std::size_t run_libsamplerate(const Case& c, const std::vector<float>& in, int converter) {
  int error = 0;
  SRC_STATE* state = src_new(converter, static_cast<int>(c.channels), &error);
  if (state == nullptr) std::abort();
  const std::size_t capacity = expected_frames(c) + 64;
  auto out = fresh_output(capacity * c.channels);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(c.frames_in);
  data.data_out = out.get();
  data.output_frames = static_cast<long>(capacity);
  data.src_ratio = static_cast<double>(c.rate_out) / c.rate_in;
  data.end_of_input = 1;
  if (src_process(state, &data) != 0) std::abort();
  src_delete(state);
  return static_cast<std::size_t>(data.output_frames_gen);
}

std::size_t run_soxr(const Case& c, const std::vector<float>& in, unsigned long quality) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  const std::size_t capacity = expected_frames(c) + 64;
  auto out = fresh_output(capacity * c.channels);
  std::size_t done_in = 0;
  std::size_t done_out = 0;
  soxr_error_t error = soxr_oneshot(c.rate_in, c.rate_out, c.channels, in.data(), c.frames_in, &done_in, out.get(),
                                    capacity, &done_out, &io, &q, &runtime);
  if (error != nullptr) std::abort();
  return done_out;
}

std::size_t run_speex(const Case& c, const std::vector<float>& in) {
  int error = 0;
  SpeexResamplerState* state = speex_resampler_init(c.channels, c.rate_in, c.rate_out, 0, &error);
  if (state == nullptr) std::abort();
  const std::size_t capacity = expected_frames(c) + 64;
  auto out = fresh_output(capacity * c.channels);
  std::size_t done_in = 0;
  std::size_t done_out = 0;
  // The counts are 32-bit: feed the signal in pieces well below that.
  while (done_in < c.frames_in && done_out < capacity) {
    auto in_len = static_cast<spx_uint32_t>(std::min<std::size_t>(c.frames_in - done_in, 1u << 20));
    auto out_len = static_cast<spx_uint32_t>(std::min<std::size_t>(capacity - done_out, 1u << 22));
    speex_resampler_process_interleaved_float(state, in.data() + done_in * c.channels, &in_len,
                                              out.get() + done_out * c.channels, &out_len);
    done_in += in_len;
    done_out += out_len;
  }
  speex_resampler_destroy(state);
  return done_out;
}

// The least any resampler with interleaved float in and 16-bit out must do: one copy of the
// output-sized data and one conversion, into buffers kept from call to call so that page
// faults do not count.
std::size_t run_floor(const Case& c) {
  const std::size_t samples = expected_frames(c) * c.channels;
  static std::vector<float> source(samples, 0.25f);
  static std::vector<float> copy(samples);
  static std::vector<std::int16_t> encoded(samples);
  std::memcpy(copy.data(), source.data(), samples * sizeof(float));
  for (std::size_t i = 0; i < samples; ++i) encoded[i] = static_cast<std::int16_t>(copy[i] * 32767.0f);
  volatile std::int16_t sink = encoded[samples / 2];
  (void)sink;
  return expected_frames(c);
}

template <class Run>
void time_peer(const char* name, int runs, Run&& run) {
  std::vector<double> ms;
  std::size_t frames = run();  // warm-up: library code and tables paged in
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    frames = run();
    const auto stop = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::printf("{\"peer\":\"%s\",\"frames\":%zu,\"ms\":[", name, frames);
  for (std::size_t i = 0; i < ms.size(); ++i) std::printf("%s%.4f", i ? "," : "", ms[i]);
  std::printf("]}\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s RATE_IN RATE_OUT CHANNELS SECONDS RUNS\n", argv[0]);
    return 2;
  }
  const Case c{static_cast<unsigned>(std::atoi(argv[1])), static_cast<unsigned>(std::atoi(argv[2])),
               static_cast<unsigned>(std::atoi(argv[3])),
               static_cast<std::size_t>(std::atof(argv[4]) * std::atoi(argv[1]))};
  const int runs = std::atoi(argv[5]);
  const std::vector<float> in = make_signal(c);

  time_peer("libsamplerate linear", runs, [&] { return run_libsamplerate(c, in, SRC_LINEAR); });
  time_peer("libsamplerate zero-order hold", runs, [&] { return run_libsamplerate(c, in, SRC_ZERO_ORDER_HOLD); });
  time_peer("soxr quick", runs, [&] { return run_soxr(c, in, SOXR_QQ); });
  time_peer("soxr low", runs, [&] { return run_soxr(c, in, SOXR_LQ); });
  time_peer("speexdsp q0", runs, [&] { return run_speex(c, in); });
  time_peer("memcpy + f32 to i16", runs, [&] { return run_floor(c); });
  return 0;
}
