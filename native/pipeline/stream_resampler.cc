// The stream: input bytes decoded a piece at a time straight into the engine's buffers, and
// every frame the engine completes encoded at once into the caller's room. The front end
// (StreamResampler) keeps the bytes, the counts and the encoders; a StreamEngine, one class
// per engine, turns whole frames into output frames through a FrameSink.
//
// Why process() needs no cut at the stream's length: the engine completes output frame k only
// once the input holds its whole window, that is once -4 + (k + 1) / ratio + 4 < N for the N
// frames given so far; so k + 1 < N * ratio, and output frame k - delay lies below
// trunc(N * ratio), the length of a stream that would end there. Only flush(), which pads with
// silence, must stop at the length.
//
// A sink with less room than a call's output stops the engine where it fills: the Lagrange
// engine then keeps the frames it has not produced yet (its runs are fixed, whatever each
// produce() asks for), the band-limited one the rest of its decoded piece, and the next call
// goes on from there. So the frames, and the order of the engine's work, are those of a call
// with room enough.
#include "pipeline/stream_resampler.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>

#include "engine/lagrange/polynomial_resampler.h"
#include "engine/sinc/sinc_resampler.h"
#include "pcm/channel_planes.h"
#include "pcm/pcm_decode.h"
#include "pcm/pcm_encode.h"
#include "pipeline/resample_planes.h"

namespace ostrel {
namespace {

// As in the one-shot driver: runs of millions of frames are fed in pieces.
constexpr std::size_t kPieceFrames = std::size_t{1} << 16;
// Input frames a run may take beyond what its windows read (max_output_bytes).
constexpr std::size_t HISTORY_SLACK_FRAMES = 16;
// High: input frames decoded per call of the converter, and output frames per call: long
// enough that its loop runs mostly four cycles at a time (a run of 1024 frames would end in
// partial cycles a third of the time at 44100 to 48000 Hz).
constexpr std::size_t kSincPieceFrames = 8192;
constexpr std::size_t kSincRunFrames = 8192;

// Whole-number steps of the bounds, each nullopt past kMaxExactBytes (and so never wrapping).
std::optional<std::uint64_t> checked_add(std::optional<std::uint64_t> a, std::uint64_t b) {
  if (!a || *a > kMaxExactBytes || b > kMaxExactBytes - *a) return std::nullopt;
  return *a + b;
}

std::optional<std::uint64_t> checked_mul(std::optional<std::uint64_t> a, std::uint64_t b) {
  if (!a || (b != 0 && *a > kMaxExactBytes / b)) return std::nullopt;
  return *a * b;
}

// ceil(n * num / den) for rates num, den in [1, 2^32): n = q * den + r splits the product
// into q * num, checked, and r * num / den, whose product stays below 2^64.
std::optional<std::uint64_t> ceil_scaled(std::uint64_t n, std::uint64_t num, std::uint64_t den) {
  const std::uint64_t q = n / den;
  const std::uint64_t r = n % den;
  return checked_add(checked_mul(q, num), (r * num + den - 1) / den);
}


std::size_t plane_bytes(const ChannelPlanes& planes) {
  std::size_t bytes = planes.capacity() * sizeof(std::vector<float>);
  for (const auto& plane : planes) bytes += plane.capacity() * sizeof(float);
  return bytes;
}

template <class T>
std::size_t vector_bytes(const std::vector<T>& values) {
  return values.capacity() * sizeof(T);
}

}  // namespace

// Where one call's output frames go: the caller's room from its start, each run encoded as the
// stream's settings say (I16: dithered where the stream has a dither, else rounded by the
// band-limited stream and truncated by the Lagrange one). It counts the bytes written and the
// stream's frames given in all.
class FrameSink {
 public:
  FrameSink(const StreamResampler::Settings& settings, helpers::TpdfDither* dither, std::span<std::uint8_t> out,
            std::uint64_t frames_given)
      : settings_(settings),
        width_(helpers::sample_width(settings.encoding)),
        rule_(settings.quality == StreamQuality::High ? helpers::I16Rule::Round : helpers::I16Rule::Truncate),
        dither_(dither),
        out_(out),
        frames_(frames_given) {}

  // Frames [first, first + count) of every plane of `run`, interleaved and encoded.
  void write(const ChannelPlanes& run, std::size_t first, std::size_t count) {
    std::uint8_t* to = next();
    const bool aligned = reinterpret_cast<std::uintptr_t>(to) % alignof(float) == 0;
    if (settings_.encoding == helpers::SampleEncoding::F32 && aligned && std::endian::native == std::endian::little) {
      helpers::interleave(run, first, count, reinterpret_cast<float*>(to));
    } else {
      helpers::encode_planes(run, first, count, settings_.encoding, rule_, dither_, to);
    }
    at_ += count * settings_.channels * width_;
    frames_ += count;
  }

  // The room from the next frame on, for a back end that writes there itself; wrote() counts
  // the frames it put there.
  std::uint8_t* next() const { return out_.data() + at_; }
  std::size_t room_bytes() const { return out_.size() - at_; }
  std::size_t room_frames() const { return room_bytes() / (settings_.channels * width_); }
  void wrote(std::size_t frames) {
    at_ += frames * settings_.channels * width_;
    frames_ += frames;
  }

  std::size_t bytes() const { return at_; }
  // The stream's output frames so far, this call's included.
  std::uint64_t frames_given() const { return frames_; }

 private:
  const StreamResampler::Settings& settings_;
  std::size_t width_;
  helpers::I16Rule rule_;
  helpers::TpdfDither* dither_;  // null: no dither
  std::span<std::uint8_t> out_;
  std::size_t at_ = 0;
  std::uint64_t frames_;
};

// What the front end asks of an engine. Its run buffers are made by the constructor; release()
// frees them (a flushed stream) and reset(true) makes them again.
class StreamEngine {
 public:
  virtual ~StreamEngine() = default;
  // Takes up to `frames` whole frames from `bytes` and writes the output frames they complete
  // while the sink has room; gives the frames taken. It first writes what an earlier call held
  // back, and takes nothing while some is still held.
  virtual std::size_t feed(const std::uint8_t* bytes, std::size_t frames, FrameSink& sink) = 0;
  // Writes what an earlier call held back, as far as the sink has room; false while some is
  // still held.
  virtual bool resume(FrameSink& sink) = 0;
  // The input followed by silence: writes frames until the stream has given `length` in all or
  // the sink is full; called again, it goes on.
  virtual void flush(std::uint64_t length, FrameSink& sink) = 0;
  // The most frames a call that takes the whole frames of `input_bytes` more bytes can give,
  // wherever the stream is; with 0, what a one-piece flush() can give (max_output_bytes);
  // nullopt past kMaxExactBytes.
  virtual std::optional<std::uint64_t> max_output_frames(std::uint64_t input_bytes) const = 0;
  virtual void reset(bool released) = 0;
  virtual void release() = 0;
  // Heap bytes, this object included.
  virtual std::size_t memory_bytes() const = 0;
};

namespace {

engine::EngineResult<engine::PolynomialResampler, engine::EngineSetupError> make_polynomial(
    const StreamResampler::Settings& settings) {
  const double ratio = static_cast<double>(settings.sample_rate_output) / static_cast<double>(settings.sample_rate_input);
  return engine::PolynomialResampler::create(ratio, MAX_RELATIVE_RATIO, engine::InterpolationOrder::Degree7,
                                             CHUNK_FRAMES, settings.channels);
}

// The Lagrange engine: input decoded straight into its buffers, its frames given a run at a
// time once their windows are complete, the first `delay` of them dropped.
class LagrangeStream final : public StreamEngine {
 public:
  LagrangeStream(const StreamResampler::Settings& settings, engine::PolynomialResampler resampler)
      : settings_(settings),
        frame_bytes_(helpers::sample_width(settings.encoding) * settings.channels),
        delay_(resampler.delay_frames()),
        engine_(std::move(resampler)),
        rooms_(settings.channels) {
    allocate();
  }

  std::size_t feed(const std::uint8_t* bytes, std::size_t frames, FrameSink& sink) override {
    if (!resume(sink)) return 0;
    const std::size_t channels = settings_.channels;
    std::size_t taken = 0;
    while (taken < frames) {
      const std::size_t piece = std::min({frames - taken, engine_->frames_wanted(), kPieceFrames});
      for (std::size_t ch = 0; ch < channels; ++ch) rooms_[ch] = engine_->input_room(ch, piece);
      helpers::decode_frames(settings_.encoding, bytes, piece * channels, channels, 0, piece, rooms_);
      engine_->commit_input(piece);
      bytes += piece * frame_bytes_;
      taken += piece;
      if (!drain(sink)) break;
    }
    return taken;
  }

  bool resume(FrameSink& sink) override { return !holding_ || drain(sink); }

  void flush(std::uint64_t length, FrameSink& sink) override {
    limit_ = delay_ + length;
    if (!resume(sink)) return;
    // The engine given silence after the input, run after run, until the stream has its length.
    while (sink.frames_given() < length && engine_frames_ < limit_) {
      engine_->pad_with_silence();
      if (!drain(sink)) return;
    }
  }

  std::optional<std::uint64_t> max_output_frames(std::uint64_t input_bytes) const override {
    // A frame is given once the input holds its window and its run has begun: a run takes a
    // few frames more than its windows read (about 7, a few more where the single-precision
    // count of the next run rounds up), and the next run's frames wait for them. So after N
    // frames, every frame j (after the delay d) with (j + d + 1) / ratio < N - 16 has come, and
    // the stream's length is trunc(N * ratio): k more frames (with the one a kept partial frame
    // may complete) can give at most ceil((k + 16) * ratio) + d + 1 frames; one more covers the
    // rounding of the engine's double positions.
    const std::uint64_t frames = input_bytes / frame_bytes_ + 1 + HISTORY_SLACK_FRAMES;
    return checked_add(ceil_scaled(frames, settings_.sample_rate_output, settings_.sample_rate_input), delay_ + 2);
  }

  void reset(bool released) override {
    // The settings were accepted once, so the engine is made again without fail.
    engine_.emplace(std::move(make_polynomial(settings_).value()));
    engine_frames_ = 0;
    limit_ = kNoLimit;
    holding_ = false;
    if (released) allocate();
  }

  void release() override {
    ChannelPlanes().swap(run_);
    std::vector<std::span<float>>().swap(run_views_);
    engine_.reset();
  }

  std::size_t memory_bytes() const override {
    return sizeof(*this) + plane_bytes(run_) + vector_bytes(run_views_) + vector_bytes(rooms_) +
           (engine_ ? engine_->memory_bytes() : 0);
  }

 private:
  void allocate() {
    run_.assign(settings_.channels, std::vector<float>(CHUNK_FRAMES));
    run_views_.assign(run_.begin(), run_.end());
  }

  // Gives the engine's ready frames, at most up to engine frame limit_, dropping those of the
  // delay, as far as the sink has room; the rest of the engine's frames wait for the next call.
  // False, and holding_, when the sink filled with frames still ready.
  bool drain(FrameSink& sink) {
    for (;;) {
      const std::uint64_t allowed = limit_ > engine_frames_ ? limit_ - engine_frames_ : 0;
      const std::uint64_t unseen = engine_frames_ < delay_ ? delay_ - engine_frames_ : 0;
      const std::size_t most = static_cast<std::size_t>(
          std::min<std::uint64_t>({CHUNK_FRAMES, allowed, sink.room_frames() + unseen}));
      holding_ = false;
      if (allowed == 0) return true;
      // Called even with no room: a run whose frames are all given ends only in produce().
      const std::size_t count = engine_->produce(run_views_, most);
      if (count == 0) {
        holding_ = most == 0 && engine_->frames_ready() > 0;
        return !holding_;
      }
      const std::uint64_t start = engine_frames_;
      engine_frames_ += count;
      // The frames before the delay lie before the signal.
      const std::size_t skip =
          start < delay_ ? static_cast<std::size_t>(std::min<std::uint64_t>(delay_ - start, count)) : 0;
      if (count > skip) sink.write(run_, skip, count - skip);
    }
  }

  const StreamResampler::Settings& settings_;
  std::size_t frame_bytes_;
  std::size_t delay_;
  std::optional<engine::PolynomialResampler> engine_;  // none once released
  static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t engine_frames_ = 0;  // frames the engine has given, the delay's included
  std::uint64_t limit_ = kNoLimit;   // the engine frame a flush stops at
  bool holding_ = false;             // frames were ready when the sink filled
  ChannelPlanes run_;                // one run of the engine's output
  std::vector<std::span<float>> run_views_;
  std::vector<std::span<float>> rooms_;
};

// The band-limited converter: it compensates its own delay (its frame 0 is the stream's), and
// its input is decoded a piece at a time into planes it copies from.
class SincStream final : public StreamEngine {
 public:
  SincStream(const StreamResampler::Settings& settings, engine::SincResampler sinc)
      : settings_(settings),
        frame_bytes_(helpers::sample_width(settings.encoding) * settings.channels),
        sinc_(std::move(sinc)),
        rooms_(settings.channels) {
    allocate();
  }

  // A piece decoded, then taken in calls whose output is one run, until the piece is in and
  // the converter has no ready frame left, or the sink is full: then the rest of the piece waits
  // in input_ for the next call.
  std::size_t feed(const std::uint8_t* bytes, std::size_t frames, FrameSink& sink) override {
    if (!resume(sink)) return 0;
    const std::size_t channels = settings_.channels;
    // Mono floats in place need no decoding: the converter copies them into its buffer anyway.
    const bool in_place = settings_.encoding == helpers::SampleEncoding::F32 && channels == 1 &&
                          std::endian::native == std::endian::little &&
                          reinterpret_cast<std::uintptr_t>(bytes) % alignof(float) == 0;
    std::size_t taken = 0;
    while (taken < frames) {
      const std::size_t piece = std::min(frames - taken, kSincPieceFrames);
      const float* mono = nullptr;
      if (in_place) {
        mono = reinterpret_cast<const float*>(bytes);
      } else {
        for (std::size_t ch = 0; ch < channels; ++ch) rooms_[ch] = std::span<float>(input_[ch].data(), piece);
        helpers::decode_frames(settings_.encoding, bytes, piece * channels, channels, 0, piece, rooms_);
      }
      bytes += piece * frame_bytes_;
      taken += piece;
      std::size_t used = 0;
      if (!take(mono, piece, used, sink)) {
        // The caller's bytes are gone after this call: the rest of the piece is kept.
        if (mono != nullptr) std::copy(mono + used, mono + piece, input_[0].begin());
        else if (used > 0) for (auto& plane : input_) std::copy(plane.begin() + used, plane.begin() + piece, plane.begin());
        held_ = piece - used;
        holding_ = true;
        break;
      }
    }
    return taken;
  }

  bool resume(FrameSink& sink) override {
    if (!holding_) return true;
    std::size_t used = 0;
    if (!take(nullptr, held_, used, sink)) {
      for (auto& plane : input_) std::copy(plane.begin() + used, plane.begin() + held_, plane.begin());
      held_ -= used;
      return false;
    }
    held_ = 0;
    holding_ = false;
    return true;
  }

  void flush(std::uint64_t length, FrameSink& sink) override {
    if (!resume(sink)) return;
    while (sink.frames_given() < length) {
      const auto count = static_cast<std::size_t>(
          std::min<std::uint64_t>({kSincRunFrames, length - sink.frames_given(), sink.room_frames()}));
      if (count == 0) return;
      // It fills the outputs whole: the input followed by silence.
      sinc_.flush(run_of(count)).value();
      sink.write(run_, 0, count);
    }
  }

  std::optional<std::uint64_t> max_output_frames(std::uint64_t input_bytes) const override {
    // Frame k, read at p_k, is given once floor(p_k) + T input frames are in, and the stream
    // has no frame past p_k = N for its N frames. So a call that takes the input from N0 to
    // N1 frames gives frames with p_k in [N0 - T, N1], and flush() those in [N - T, N];
    // positions lie 1 / ratio apart. N1 - N0 is at most the whole frames of the bytes and one
    // a kept partial frame completes, and the room asked for counts one more, an incomplete
    // last frame (needed_output_bytes). One more frame covers the rounding of the engine's
    // positions.
    // Within a call (input_bytes > 0) the frames it gives are those whose floor(p_k) + T was
    // reached during it, as every call ends with no frame ready: p_k in an interval of N1 - N0
    // input frames, without the lookahead.
    // After 2:1 stages the frames a call reaches move in steps of input_grain() input frames: up
    // to that many more positions, less one.
    const std::uint64_t span = input_bytes / frame_bytes_ + 1 + sinc_.input_grain() +
                               (input_bytes == 0 ? sinc_.lookahead_frames() : 0);
    return checked_add(ceil_scaled(span, settings_.sample_rate_output, settings_.sample_rate_input), 2);
  }

  void reset(bool released) override {
    sinc_.reset();
    held_ = 0;
    holding_ = false;
    if (released) allocate();
  }

  void release() override {
    ChannelPlanes().swap(run_);
    ChannelPlanes().swap(input_);
    std::vector<std::span<const float>>().swap(inputs_);
    std::vector<std::span<float>>().swap(outputs_);
    sinc_.release_buffers();
  }

  std::size_t memory_bytes() const override {
    return sizeof(*this) + plane_bytes(run_) + plane_bytes(input_) + vector_bytes(inputs_) + vector_bytes(outputs_) +
           vector_bytes(rooms_) + sinc_.memory_bytes();
  }

 private:
  void allocate() {
    const std::size_t channels = settings_.channels;
    run_.assign(channels, std::vector<float>(kSincRunFrames));
    input_.assign(channels, std::vector<float>(kSincPieceFrames));
    inputs_.resize(channels);
    outputs_.resize(channels);
  }

  // Takes frames [used, piece) of `mono` (or, when null, of input_) in calls whose output is a
  // run, until all is in and no frame is ready (true) or the sink is full first (false).
  bool take(const float* mono, std::size_t piece, std::size_t& used, FrameSink& sink) {
    const std::size_t channels = settings_.channels;
    // Mono floats out go straight to the caller's room where it is aligned.
    const bool mono_out = settings_.encoding == helpers::SampleEncoding::F32 && channels == 1 &&
                          std::endian::native == std::endian::little;
    for (;;) {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const float* plane = mono != nullptr ? mono : input_[ch].data();
        inputs_[ch] = std::span<const float>(plane + used, piece - used);
      }
      std::uint8_t* to = sink.next();
      const std::size_t room_frames = std::min(sink.room_frames(), kSincRunFrames);
      const bool direct = mono_out && room_frames > 0 && reinterpret_cast<std::uintptr_t>(to) % alignof(float) == 0;
      const std::span<float> caller[1] = {std::span<float>(reinterpret_cast<float*>(to), direct ? room_frames : 0)};
      const std::span<const std::span<float>> room =
          direct ? std::span<const std::span<float>>(caller) : run_of(room_frames);
      // The shapes are ours and process() after flush() is refused before it gets here.
      const engine::SincCounts counts = sinc_.process(inputs_, room).value();
      used += counts.frames_consumed;
      const std::size_t produced = counts.frames_produced;
      if (direct) {
        sink.wrote(produced);
      } else if (produced > 0) {
        sink.write(run_, 0, produced);
      }
      // A full run may leave ready frames behind: call again until one is not full, so that
      // every call leaves nothing ready (what max_output_bytes counts on).
      const bool full = produced == room_frames;
      if (used == piece && !full) return true;
      if (sink.room_frames() == 0) return used == piece && sinc_.frames_after_input(0) == 0;
    }
  }

  // The first `frames` frames of every plane of run_.
  std::span<const std::span<float>> run_of(std::size_t frames) {
    for (std::size_t ch = 0; ch < settings_.channels; ++ch) outputs_[ch] = std::span<float>(run_[ch].data(), frames);
    return outputs_;
  }

  const StreamResampler::Settings& settings_;
  std::size_t frame_bytes_;
  engine::SincResampler sinc_;
  ChannelPlanes run_;    // one run of the converter's output
  ChannelPlanes input_;  // a piece of decoded input per channel
  std::vector<std::span<const float>> inputs_;
  std::vector<std::span<float>> outputs_;
  std::vector<std::span<float>> rooms_;
  std::size_t held_ = 0;  // frames at the front of input_ still to take
  bool holding_ = false;  // the sink filled before the last piece was in or its frames out
};

}  // namespace

std::unique_ptr<StreamResampler> StreamResampler::create(const Settings& settings, std::string& error) {
  if (settings.quality == StreamQuality::High) {
    auto created = engine::SincResampler::create(settings.sample_rate_input, settings.sample_rate_output,
                                                 settings.channels);
    if (!created.ok()) {
      error = engine::error_text(created.error());
      return nullptr;
    }
    auto stream = std::unique_ptr<StreamResampler>(new StreamResampler(settings, nullptr));
    stream->engine_ = std::make_unique<SincStream>(stream->settings_, std::move(created.value()));
    return stream;
  }
  if (settings.sample_rate_input == 0) {
    error = engine::error_text(
        engine::EngineSetupError{engine::BadSampleRates{0, settings.sample_rate_output}});
    return nullptr;
  }
  auto created = make_polynomial(settings);
  if (!created.ok()) {
    error = engine::error_text(created.error());
    return nullptr;
  }
  auto stream = std::unique_ptr<StreamResampler>(new StreamResampler(settings, nullptr));
  stream->engine_ = std::make_unique<LagrangeStream>(stream->settings_, std::move(created.value()));
  return stream;
}

StreamResampler::StreamResampler(const Settings& settings, std::unique_ptr<StreamEngine> engine)
    : settings_(settings),
      width_(helpers::sample_width(settings.encoding)),
      frame_bytes_(helpers::sample_width(settings.encoding) * settings.channels),
      engine_(std::move(engine)) {
  pending_.reserve(frame_bytes_);
  if (settings.dither == helpers::Dither::Tpdf && settings.encoding == helpers::SampleEncoding::I16) {
    dither_.emplace(settings.seed);
  }
}

StreamResampler::~StreamResampler() = default;

std::size_t StreamResampler::memory_bytes() const {
  return sizeof(*this) + pending_.capacity() + engine_->memory_bytes();
}

void StreamResampler::reset() {
  engine_->reset(flushed_);
  if (flushed_) pending_.reserve(frame_bytes_);
  pending_.clear();
  if (dither_) dither_->restart();
  input_frames_ = 0;
  output_frames_ = 0;
  flushed_ = false;
  flushing_ = false;
}

std::uint64_t StreamResampler::length_for(std::uint64_t frames) const {
  return static_cast<std::uint64_t>((static_cast<double>(frames) * static_cast<double>(settings_.sample_rate_output)) /
                                    static_cast<double>(settings_.sample_rate_input));
}

std::optional<std::uint64_t> StreamResampler::max_output_bytes(std::uint64_t input_bytes) const {
  const auto needed = needed_output_bytes(input_bytes);
  if (flushed_) return 0;
  // A flushing stream takes no input: all it can give is the rest.
  if (flushing_) return needed_output_bytes(0);
  const auto bytes = checked_mul(engine_->max_output_frames(input_bytes), frame_bytes_);
  if (!bytes) return std::nullopt;
  if (input_bytes > 0) return bytes;
  if (!needed) return std::nullopt;
  return std::max(*bytes, *needed);
}

std::optional<std::uint64_t> StreamResampler::needed_output_bytes(std::uint64_t input_bytes) const {
  if (flushed_) return 0;
  const std::uint64_t bytes = pending_.size() + input_bytes;
  // An incomplete last frame counts once flush() completes it with silence.
  const std::uint64_t frames = input_frames_ + bytes / frame_bytes_ + (bytes % frame_bytes_ >= width_ ? 1 : 0);
  // The length as the stream will compute it, in double; past kMaxExactBytes frames the
  // answer is out of range anyway (a frame holds 2 bytes or more).
  const double length = (static_cast<double>(frames) * static_cast<double>(settings_.sample_rate_output)) /
                        static_cast<double>(settings_.sample_rate_input);
  if (!(length <= static_cast<double>(kMaxExactBytes))) return std::nullopt;
  const std::uint64_t whole = length_for(frames);
  return checked_mul(whole > output_frames_ ? whole - output_frames_ : 0, frame_bytes_);
}

std::optional<std::uint64_t> StreamResampler::process_room_bytes(std::uint64_t input_bytes) const {
  if (flushed_ || flushing_ || input_bytes == 0) return 0;
  // The call's own bound, and never more than the stream can still give.
  const auto bound = max_output_bytes(input_bytes);
  const auto rest = needed_output_bytes(input_bytes);
  if (!bound) return rest;
  if (!rest) return bound;
  return std::min(*bound, *rest);
}

std::size_t StreamResampler::feed(const std::uint8_t* bytes, std::size_t frames, FrameSink& sink) {
  const std::size_t taken = engine_->feed(bytes, frames, sink);
  input_frames_ += taken;
  return taken;
}

StreamResampler::Step StreamResampler::step(std::span<const std::uint8_t> input, std::span<std::uint8_t> out) {
  // A flushed stream has no buffers to take input into.
  if (flushed_ || flushing_) return {};
  FrameSink sink(settings_, dither_ ? &*dither_ : nullptr, out, output_frames_);
  Step result;
  const auto done = [&](bool more) {
    output_frames_ = sink.frames_given();
    result.written = sink.bytes();
    result.more = more;
    return result;
  };
  // What an earlier call held back comes before any more input.
  if (!engine_->resume(sink)) return done(true);
  if (!pending_.empty()) {
    // The frame begun by an earlier call comes first.
    const std::size_t take = std::min(frame_bytes_ - pending_.size(), input.size());
    pending_.insert(pending_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
    input = input.subspan(take);
    result.taken += take;
    if (pending_.size() < frame_bytes_) return done(false);
    // Nothing is held, so the engine takes the frame.
    feed(pending_.data(), 1, sink);
    pending_.clear();
  }
  const std::size_t frames = input.size() / frame_bytes_;
  const std::size_t taken = feed(input.data(), frames, sink);
  result.taken += taken * frame_bytes_;
  if (taken < frames) return done(true);
  // Bytes short of a frame wait in pending_, whatever the room.
  const std::span<const std::uint8_t> rest = input.subspan(frames * frame_bytes_);
  pending_.assign(rest.begin(), rest.end());
  result.taken += rest.size();
  // The last piece may have filled the sink with frames still to come.
  return done(!engine_->resume(sink));
}

std::optional<std::size_t> StreamResampler::process(std::span<const std::uint8_t> input,
                                                    std::span<std::uint8_t> out) {
  const Step result = step(input, out);
  if (result.taken < input.size() || result.more) return std::nullopt;
  return result.written;
}

std::size_t StreamResampler::flush(std::span<std::uint8_t> out) {
  if (flushed_) return 0;
  FrameSink sink(settings_, dither_ ? &*dither_ : nullptr, out, output_frames_);
  const auto done = [&] {
    output_frames_ = sink.frames_given();
    return sink.bytes();
  };
  flushing_ = true;
  if (!engine_->resume(sink)) return done();
  if (!pending_.empty()) {
    // An incomplete frame's whole samples, the rest of it silent; a partial sample is dropped.
    const std::size_t samples = pending_.size() / width_;
    if (samples > 0) {
      pending_.resize(frame_bytes_, 0);
      std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(samples * width_), pending_.end(), std::uint8_t{0});
      // Nothing is held, so the engine takes the frame.
      feed(pending_.data(), 1, sink);
    }
    pending_.clear();
    if (!engine_->resume(sink)) return done();
  }
  const std::uint64_t length = length_for(input_frames_);
  engine_->flush(length, sink);
  const std::size_t written = done();
  if (output_frames_ < length) return written;
  flushing_ = false;
  flushed_ = true;
  // The buffers only more input would use.
  engine_->release();
  std::vector<std::uint8_t>().swap(pending_);
  return written;
}

}  // namespace ostrel
