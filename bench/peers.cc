// Peer resamplers for the benchmark: libsamplerate (linear, zero-order hold), soxr (quick, low)
// and speexdsp (quality 0), each on the whole signal at once, interleaved 32-bit float in and
// out, its own set-up and the output allocation inside the timing; plus the floor of a memcpy
// of the output-sized data and its conversion to 16-bit. One thread throughout (soxr is told so).
//
// Usage: ostrel_peers RATE_IN RATE_OUT CHANNELS SECONDS RUNS
// Prints one JSON object per line: {"peer": name, "frames": output frames, "ms": [times]}.
//
// Band-limited peers: ostrel_peers hq RATE_IN RATE_OUT CHANNELS SECONDS RUNS times soxr HQ and
// VHQ, libsamplerate SRC_SINC_MEDIUM_QUALITY and SRC_SINC_BEST_QUALITY and speexdsp quality 10
// the same way, but each into one output buffer kept from run to run (so page faults do not
// count) and set up once per run; built with OSTREL_PEERS_WITH_ENGINE (native/engine/sinc/bench's CMake
// target ostrel_peers_engine), also our band-limited converter, deinterleaving its input and
// interleaving its output inside the timing.
//
// ostrel_peers stream PEER RATE_IN RATE_OUT CHANNELS resamples interleaved 32-bit float frames
// from stdin to stdout through one of those (PEER: soxr-hq, soxr-vhq, lsr-medium, lsr-best,
// speex-10), giving trunc(N * RATE_OUT / RATE_IN) frames for N, for the quality scripts. Each
// peer's own delay is compensated the way its interface offers (soxr and libsamplerate align
// their output; speexdsp skips its leading zeros).
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef OSTREL_PEERS_WITH_ENGINE
#include "engine/sinc/sinc_resampler.h"
#endif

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

// ---- band-limited peers, each into a reused output buffer ----

std::size_t lsr_into(const Case& c, const std::vector<float>& in, int converter, std::vector<float>& out) {
  int error = 0;
  SRC_STATE* state = src_new(converter, static_cast<int>(c.channels), &error);
  if (state == nullptr) std::abort();
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size() / c.channels);
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size() / c.channels);
  data.src_ratio = static_cast<double>(c.rate_out) / c.rate_in;
  data.end_of_input = 1;
  std::size_t done = 0;
  // The end of input may take more than one call to drain.
  while (true) {
    if (src_process(state, &data) != 0) std::abort();
    done += static_cast<std::size_t>(data.output_frames_gen);
    data.data_in += data.input_frames_used * c.channels;
    data.input_frames -= data.input_frames_used;
    data.data_out += data.output_frames_gen * c.channels;
    data.output_frames -= data.output_frames_gen;
    if (data.output_frames_gen == 0 || data.output_frames == 0) break;
  }
  src_delete(state);
  return done;
}

std::size_t soxr_into(const Case& c, const std::vector<float>& in, unsigned long quality, std::vector<float>& out) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t done_in = 0;
  std::size_t done_out = 0;
  soxr_error_t error = soxr_oneshot(c.rate_in, c.rate_out, c.channels, in.data(), in.size() / c.channels, &done_in,
                                    out.data(), out.size() / c.channels, &done_out, &io, &q, &runtime);
  if (error != nullptr) std::abort();
  return done_out;
}

std::size_t speex_into(const Case& c, const std::vector<float>& in, int quality, std::vector<float>& out,
                       bool skip_zeros) {
  int error = 0;
  SpeexResamplerState* state = speex_resampler_init(c.channels, c.rate_in, c.rate_out, quality, &error);
  if (state == nullptr) std::abort();
  if (skip_zeros) speex_resampler_skip_zeros(state);
  const std::size_t frames_in = in.size() / c.channels;
  const std::size_t capacity = out.size() / c.channels;
  std::size_t done_in = 0;
  std::size_t done_out = 0;
  while (done_in < frames_in && done_out < capacity) {
    auto in_len = static_cast<spx_uint32_t>(std::min<std::size_t>(frames_in - done_in, 1u << 20));
    auto out_len = static_cast<spx_uint32_t>(std::min<std::size_t>(capacity - done_out, 1u << 22));
    speex_resampler_process_interleaved_float(state, in.data() + done_in * c.channels, &in_len,
                                              out.data() + done_out * c.channels, &out_len);
    done_in += in_len;
    done_out += out_len;
  }
  if (skip_zeros) {
    // The tail: as much silence as the filter holds back.
    std::vector<float> zeros(static_cast<std::size_t>(speex_resampler_get_input_latency(state)) * 2 * c.channels);
    auto in_len = static_cast<spx_uint32_t>(zeros.size() / c.channels);
    auto out_len = static_cast<spx_uint32_t>(capacity - done_out);
    speex_resampler_process_interleaved_float(state, zeros.data(), &in_len, out.data() + done_out * c.channels,
                                              &out_len);
    done_out += out_len;
  }
  speex_resampler_destroy(state);
  return done_out;
}

#ifdef OSTREL_PEERS_WITH_ENGINE
// Plain copies between interleaved and planar samples, with the channel count fixed for mono
// and stereo so that the compiler vectorises them (the add-on has faster ones of its own).
template <unsigned Channels>
void deinterleave_fixed(const float* in, std::vector<std::vector<float>>& planes, std::size_t frames) {
  for (unsigned ch = 0; ch < Channels; ++ch) {
    float* plane = planes[ch].data();
    for (std::size_t f = 0; f < frames; ++f) plane[f] = in[f * Channels + ch];
  }
}

template <unsigned Channels>
void interleave_fixed(const std::vector<std::vector<float>>& planes, float* out, std::size_t frames) {
  for (unsigned ch = 0; ch < Channels; ++ch) {
    const float* plane = planes[ch].data();
    for (std::size_t f = 0; f < frames; ++f) out[f * Channels + ch] = plane[f];
  }
}

void deinterleave(const float* in, std::vector<std::vector<float>>& planes, std::size_t frames, unsigned channels) {
  if (channels == 1) return deinterleave_fixed<1>(in, planes, frames);
  if (channels == 2) return deinterleave_fixed<2>(in, planes, frames);
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned ch = 0; ch < channels; ++ch) planes[ch][f] = in[f * channels + ch];
  }
}

void interleave(const std::vector<std::vector<float>>& planes, float* out, std::size_t frames, unsigned channels) {
  if (channels == 1) return interleave_fixed<1>(planes, out, frames);
  if (channels == 2) return interleave_fixed<2>(planes, out, frames);
  for (std::size_t f = 0; f < frames; ++f) {
    for (unsigned ch = 0; ch < channels; ++ch) out[f * channels + ch] = planes[ch][f];
  }
}

// Our converter on interleaved data: planar copies in and out, kept from run to run as the
// peers' output is.
struct Ours {
  std::vector<std::vector<float>> in_planes;
  std::vector<std::vector<float>> out_planes;

  std::size_t run(const Case& c, const std::vector<float>& in, std::vector<float>& out) {
    auto made = ostrel::engine::SincResampler::create(c.rate_in, c.rate_out, c.channels);
    if (!made.ok()) std::abort();
    auto& resampler = made.value();
    const std::size_t frames_in = in.size() / c.channels;
    const std::size_t total = expected_frames(c);
    in_planes.resize(c.channels);
    out_planes.resize(c.channels);
    for (auto& plane : in_planes) plane.resize(frames_in);
    for (auto& plane : out_planes) plane.resize(total);
    deinterleave(in.data(), in_planes, frames_in, c.channels);
    std::vector<std::span<const float>> inputs(in_planes.begin(), in_planes.end());
    std::vector<std::span<float>> outputs;
    const std::size_t ready = std::min<std::size_t>(resampler.frames_after_input(frames_in), total);
    for (auto& plane : out_planes) outputs.emplace_back(plane.data(), ready);
    if (!resampler.process(inputs, outputs).ok()) std::abort();
    std::vector<std::span<float>> rest;
    for (auto& plane : out_planes) rest.emplace_back(plane.data() + ready, total - ready);
    if (!resampler.flush(rest).ok()) std::abort();
    interleave(out_planes, out.data(), total, c.channels);
    return total;
  }
};
#endif

// Round robin: run r of every converter before run r + 1 of any, so that a slower stretch of
// a shared machine falls on all of them alike.
struct Contender {
  const char* name;
  std::function<std::size_t()> run;
  std::vector<double> ms;
  std::size_t frames = 0;
};

int run_hq(const Case& c, int runs) {
  const std::vector<float> in = make_signal(c);
  std::vector<float> out((expected_frames(c) + 4096) * c.channels, 0.0f);
  std::vector<Contender> contenders;
  contenders.push_back({"soxr HQ", [&] { return soxr_into(c, in, SOXR_HQ, out); }, {}});
  contenders.push_back({"soxr VHQ", [&] { return soxr_into(c, in, SOXR_VHQ, out); }, {}});
  contenders.push_back({"libsamplerate sinc medium", [&] { return lsr_into(c, in, SRC_SINC_MEDIUM_QUALITY, out); }, {}});
  contenders.push_back({"libsamplerate sinc best", [&] { return lsr_into(c, in, SRC_SINC_BEST_QUALITY, out); }, {}});
  contenders.push_back({"speexdsp q10", [&] { return speex_into(c, in, 10, out, false); }, {}});
#ifdef OSTREL_PEERS_WITH_ENGINE
  Ours ours;
  contenders.push_back({"ostrel high", [&] { return ours.run(c, in, out); }, {}});
#endif
  for (auto& contender : contenders) contender.frames = contender.run();  // warm-up
  for (int r = 0; r < runs; ++r) {
    for (auto& contender : contenders) {
      const auto start = std::chrono::steady_clock::now();
      contender.frames = contender.run();
      const auto stop = std::chrono::steady_clock::now();
      contender.ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
  }
  for (const auto& contender : contenders) {
    std::printf("{\"peer\":\"%s\",\"frames\":%zu,\"ms\":[", contender.name, contender.frames);
    for (std::size_t i = 0; i < contender.ms.size(); ++i) std::printf("%s%.4f", i ? "," : "", contender.ms[i]);
    std::printf("]}\n");
  }
  return 0;
}

// ---- streamed peers, for turns with the add-on's Resampler ----

// Where each call's output goes: one buffer kept for the whole run (reused), or a new one per
// call that the converter is first to write (fresh), as a caller that keeps no room of its own has.
class Room {
 public:
  Room(std::size_t frames, unsigned channels, bool fresh)
      : frames_(frames), samples_(frames * channels), fresh_(fresh), kept_(fresh ? 0 : samples_, 0.0f) {}
  float* next() {
    if (!fresh_) return kept_.data();
    last_ = fresh_output(samples_);
    return last_.get();
  }
  std::size_t frames() const { return frames_; }

 private:
  std::size_t frames_;
  std::size_t samples_;
  bool fresh_;
  std::vector<float> kept_;
  std::unique_ptr<float[]> last_;
};

struct Step {
  std::size_t taken;
  std::size_t made;
};

// The signal in pieces of `chunk` frames, each offered until taken whole, then the end drained
// until nothing more comes. step(in, frames, out, room frames) -> Step; drain(out, room frames)
// -> frames made.
template <class StepFn, class DrainFn>
std::size_t feed_chunks(const Case& c, const std::vector<float>& in, std::size_t chunk, Room& room, StepFn&& step,
                        DrainFn&& drain) {
  const std::size_t frames = in.size() / c.channels;
  std::size_t made = 0;
  for (std::size_t at = 0; at < frames; at += chunk) {
    const float* piece = in.data() + at * c.channels;
    std::size_t left = std::min(chunk, frames - at);
    while (left > 0) {
      const Step s = step(piece, left, room.next(), room.frames());
      if (s.taken == 0 && s.made == 0) std::abort();  // a converter that neither takes nor gives would spin
      piece += s.taken * c.channels;
      left -= s.taken;
      made += s.made;
    }
  }
  for (std::size_t more = 1; more > 0; made += more) more = drain(room.next(), room.frames());
  return made;
}

std::size_t soxr_chunks(const Case& c, const std::vector<float>& in, unsigned long quality, std::size_t chunk,
                        Room& room) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(c.rate_in, c.rate_out, c.channels, &error, &io, &q, &runtime);
  if (soxr == nullptr || error != nullptr) std::abort();
  const std::size_t made = feed_chunks(
      c, in, chunk, room,
      [&](const float* piece, std::size_t frames, float* out, std::size_t room_frames) {
        Step s{0, 0};
        if (soxr_process(soxr, piece, frames, &s.taken, out, room_frames, &s.made) != nullptr) std::abort();
        return s;
      },
      [&](float* out, std::size_t room_frames) {
        std::size_t done = 0;
        if (soxr_process(soxr, nullptr, 0, nullptr, out, room_frames, &done) != nullptr) std::abort();
        return done;
      });
  soxr_delete(soxr);
  return made;
}

std::size_t lsr_chunks(const Case& c, const std::vector<float>& in, int converter, std::size_t chunk, Room& room) {
  int error = 0;
  SRC_STATE* state = src_new(converter, static_cast<int>(c.channels), &error);
  if (state == nullptr) std::abort();
  SRC_DATA data{};
  data.src_ratio = static_cast<double>(c.rate_out) / c.rate_in;
  auto call = [&](const float* piece, std::size_t frames, float* out, std::size_t room_frames, int end) {
    data.data_in = piece;
    data.input_frames = static_cast<long>(frames);
    data.data_out = out;
    data.output_frames = static_cast<long>(room_frames);
    data.end_of_input = end;
    if (src_process(state, &data) != 0) std::abort();
    return Step{static_cast<std::size_t>(data.input_frames_used), static_cast<std::size_t>(data.output_frames_gen)};
  };
  const std::size_t made = feed_chunks(
      c, in, chunk, room,
      [&](const float* piece, std::size_t frames, float* out, std::size_t room_frames) {
        return call(piece, frames, out, room_frames, 0);
      },
      [&](float* out, std::size_t room_frames) { return call(nullptr, 0, out, room_frames, 1).made; });
  src_delete(state);
  return made;
}

// Leading zeros skipped and as much silence fed at the end as the filter holds back, so that
// the output is as long as the others'.
std::size_t speex_chunks(const Case& c, const std::vector<float>& in, int quality, std::size_t chunk, Room& room) {
  int error = 0;
  SpeexResamplerState* state = speex_resampler_init(c.channels, c.rate_in, c.rate_out, quality, &error);
  if (state == nullptr) std::abort();
  speex_resampler_skip_zeros(state);
  auto call = [&](const float* piece, std::size_t frames, float* out, std::size_t room_frames) {
    auto in_len = static_cast<spx_uint32_t>(frames);
    auto out_len = static_cast<spx_uint32_t>(room_frames);
    speex_resampler_process_interleaved_float(state, piece, &in_len, out, &out_len);
    return Step{in_len, out_len};
  };
  const std::vector<float> zeros(static_cast<std::size_t>(speex_resampler_get_input_latency(state)) * c.channels, 0.0f);
  const float* tail = zeros.data();
  std::size_t tail_left = zeros.size() / c.channels;
  const std::size_t made = feed_chunks(c, in, chunk, room, call, [&](float* out, std::size_t room_frames) {
    if (tail_left == 0) return std::size_t{0};
    const Step s = call(tail, tail_left, out, room_frames);
    tail += s.taken * c.channels;
    tail_left -= s.taken;
    return s.made;
  });
  speex_resampler_destroy(state);
  return made;
}

// Turns with a caller that times something of its own in between: ostrel_peers turns RATE_IN
// RATE_OUT CHANNELS SECONDS CHUNK_BYTES reads one line per run from stdin, "KEY" or "KEY fresh",
// runs that converter once over the signal (set-up included) in chunks of CHUNK_BYTES of
// interleaved float, each call's output into a room of one chunk's output (kept, or fresh per
// call), and answers {"peer": KEY, "frames": output frames, "ms": time} on one line.
int run_turns(const Case& c, std::size_t chunk_bytes) {
  const std::vector<float> in = make_signal(c);
  const std::size_t chunk = std::max<std::size_t>(1, chunk_bytes / (sizeof(float) * c.channels));
  const std::size_t room_frames =
      static_cast<std::size_t>(std::ceil(static_cast<double>(chunk) * c.rate_out / c.rate_in)) + 64;
  using Run = std::function<std::size_t(Room&)>;
  const std::vector<std::pair<std::string, Run>> peers = {
      {"soxr-quick", [&](Room& r) { return soxr_chunks(c, in, SOXR_QQ, chunk, r); }},
      {"soxr-low", [&](Room& r) { return soxr_chunks(c, in, SOXR_LQ, chunk, r); }},
      {"soxr-hq", [&](Room& r) { return soxr_chunks(c, in, SOXR_HQ, chunk, r); }},
      {"soxr-vhq", [&](Room& r) { return soxr_chunks(c, in, SOXR_VHQ, chunk, r); }},
      {"lsr-zoh", [&](Room& r) { return lsr_chunks(c, in, SRC_ZERO_ORDER_HOLD, chunk, r); }},
      {"lsr-linear", [&](Room& r) { return lsr_chunks(c, in, SRC_LINEAR, chunk, r); }},
      {"lsr-fastest", [&](Room& r) { return lsr_chunks(c, in, SRC_SINC_FASTEST, chunk, r); }},
      {"lsr-medium", [&](Room& r) { return lsr_chunks(c, in, SRC_SINC_MEDIUM_QUALITY, chunk, r); }},
      {"lsr-best", [&](Room& r) { return lsr_chunks(c, in, SRC_SINC_BEST_QUALITY, chunk, r); }},
      {"speex-0", [&](Room& r) { return speex_chunks(c, in, 0, chunk, r); }},
      {"speex-10", [&](Room& r) { return speex_chunks(c, in, 10, chunk, r); }},
  };
  char line[128];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string key(line, std::strcspn(line, " \r\n"));
    const bool fresh = std::strstr(line, " fresh") != nullptr;
    const auto peer = std::find_if(peers.begin(), peers.end(), [&](const auto& p) { return p.first == key; });
    if (peer == peers.end()) {
      std::fprintf(stderr, "unknown peer %s\n", key.c_str());
      return 2;
    }
    Room room(room_frames, c.channels, fresh);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t frames = peer->second(room);
    const auto stop = std::chrono::steady_clock::now();
    std::printf("{\"peer\":\"%s\",\"frames\":%zu,\"ms\":%.4f}\n", key.c_str(), frames,
                std::chrono::duration<double, std::milli>(stop - start).count());
    std::fflush(stdout);
  }
  return 0;
}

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

int run_stream(const std::string& peer, Case c) {
  std::vector<float> in;
  std::vector<char> bytes;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  c.frames_in = bytes.size() / (sizeof(float) * c.channels);
  in.resize(c.frames_in * c.channels);
  std::memcpy(in.data(), bytes.data(), in.size() * sizeof(float));
  const std::size_t total = expected_frames(c);
  std::vector<float> out((total + 4096) * c.channels, 0.0f);
  std::size_t made = 0;
  if (peer == "soxr-hq") made = soxr_into(c, in, SOXR_HQ, out);
  else if (peer == "soxr-vhq") made = soxr_into(c, in, SOXR_VHQ, out);
  else if (peer == "lsr-medium") made = lsr_into(c, in, SRC_SINC_MEDIUM_QUALITY, out);
  else if (peer == "lsr-best") made = lsr_into(c, in, SRC_SINC_BEST_QUALITY, out);
  else if (peer == "speex-10") made = speex_into(c, in, 10, out, true);
  else {
    std::fprintf(stderr, "unknown peer %s\n", peer.c_str());
    return 2;
  }
  // Short outputs end in silence; longer ones are cut to the stream's length.
  if (made < total) std::fill(out.begin() + static_cast<std::ptrdiff_t>(made * c.channels), out.end(), 0.0f);
  return write_all(out.data(), total * c.channels * sizeof(float)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "hq") {
    const Case c{static_cast<unsigned>(std::atoi(argv[2])), static_cast<unsigned>(std::atoi(argv[3])),
                 static_cast<unsigned>(std::atoi(argv[4])),
                 static_cast<std::size_t>(std::atof(argv[5]) * std::atoi(argv[2]))};
    return run_hq(c, std::atoi(argv[6]));
  }
  if (argc == 7 && std::string(argv[1]) == "turns") {
    const Case c{static_cast<unsigned>(std::atoi(argv[2])), static_cast<unsigned>(std::atoi(argv[3])),
                 static_cast<unsigned>(std::atoi(argv[4])),
                 static_cast<std::size_t>(std::atof(argv[5]) * std::atoi(argv[2]))};
    return run_turns(c, static_cast<std::size_t>(std::atol(argv[6])));
  }
  if (argc == 6 && std::string(argv[1]) == "stream") {
    const Case c{static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4])),
                 static_cast<unsigned>(std::atoi(argv[5])), 0};
    return run_stream(argv[2], c);
  }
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
