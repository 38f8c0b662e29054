// The band-limited converter's quality, measured: tones through the whole streaming converter
// compared with the ideal band-limited signal at each output frame's exact position (which
// catches gain, phase, delay and alignment faults at once), tones past the lower Nyquist
// frequency (aliasing when downsampling), and the level of the output's residual after a
// least-squares fit of the tone (images and aliases). Thresholds sit a few dB inside what the
// design measures, so a wrong cutoff, a short filter, a phase off by one step or a shifted
// delay fails.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sinc/sinc_resampler.h"

namespace ostrel::engine {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct QualityCase {
  const char* name;
  std::uint32_t rate_in;
  std::uint32_t rate_out;
  std::size_t channels;
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

// One tone through a fresh converter, fed in one piece and flushed.
struct ToneRun {
  std::vector<float> output;
  std::vector<double> positions;  // p_k of every output frame
};

ToneRun run_tone(const QualityCase& c, double frequency, double amplitude, std::size_t frames_in) {
  auto made = SincResampler::create(c.rate_in, c.rate_out, c.channels);
  EXPECT_TRUE(made.ok());
  SincResampler& resampler = made.value();
  std::vector<std::vector<float>> in(c.channels, std::vector<float>(frames_in));
  for (std::size_t n = 0; n < frames_in; ++n) {
    const float v = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * n / c.rate_in));
    for (auto& plane : in) plane[n] = v;
  }
  const auto total = static_cast<std::size_t>(static_cast<std::uint64_t>(frames_in) * c.rate_out / c.rate_in);
  std::vector<std::vector<float>> out(c.channels, std::vector<float>(total));
  std::vector<std::span<const float>> inputs(in.begin(), in.end());
  std::vector<std::span<float>> outputs(out.begin(), out.end());
  auto counts = resampler.process(inputs, outputs);
  EXPECT_TRUE(counts.ok());
  std::vector<std::span<float>> rest;
  for (auto& plane : out) rest.emplace_back(plane.data() + counts.value().frames_produced, total - counts.value().frames_produced);
  EXPECT_TRUE(resampler.flush(rest).ok());
  // Every channel carries the same tone and must come out the same.
  for (std::size_t ch = 1; ch < c.channels; ++ch) EXPECT_EQ(out[ch], out[0]);

  ToneRun run{out[0], std::vector<double>(total)};
  for (std::size_t k = 0; k < total; ++k) {
    const std::uint64_t numerator = k * std::uint64_t{c.rate_in};
    run.positions[k] = static_cast<double>(numerator / c.rate_out) +
                       static_cast<double>(numerator % c.rate_out) / c.rate_out;
  }
  return run;
}

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

struct Levels {
  double gain_db;          // fitted tone against the input tone
  double error_db;         // against the ideal tone at p_k and the fitted gain, re full scale (rms 1/sqrt 2)
  double residual_db;      // what the fit leaves, relative to full scale
  double output_db;        // output rms, relative to full scale
};

// Frames more than the filter's reach away from both ends only.
Levels measure(const QualityCase& c, double frequency, double amplitude) {
  const std::size_t frames_in = 16384;
  const ToneRun run = run_tone(c, frequency, amplitude, frames_in);
  const auto design = sinc_design(c.rate_in, c.rate_out);
  const double reach = static_cast<double>(design.half_taps) + 8.0;
  const double omega = 2.0 * kPi * frequency / c.rate_in;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, energy = 0;
  std::vector<std::size_t> frames;
  for (std::size_t k = 0; k < run.output.size(); ++k) {
    const double p = run.positions[k];
    if (p < reach || p > static_cast<double>(frames_in) - reach) continue;
    frames.push_back(k);
    const double y = run.output[k];
    const double s = std::sin(omega * p), co = std::cos(omega * p);
    ss += s * s; sc += s * co; cc += co * co; ys += y * s; yc += y * co;
    energy += y * y;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  // The ideal is the tone at the fitted gain (the passband's ripple is the gain's business) and
  // the input's phase: a delay or phase fault shows here, not in the fit's residual.
  const double gain = frequency < 0.5 * std::min(c.rate_in, c.rate_out) ? std::hypot(a, b) : 0.0;
  double residual = 0, err = 0;
  for (std::size_t k : frames) {
    const double p = run.positions[k];
    const double y = run.output[k];
    const double r = y - a * std::sin(omega * p) - b * std::cos(omega * p);
    residual += r * r;
    const double e = y - gain * std::sin(omega * p);
    err += e * e;
  }
  const double used = static_cast<double>(frames.size());
  const double full_scale = 1.0 / std::sqrt(2.0);
  return {db(std::hypot(a, b) / amplitude), db(std::sqrt(err / used) / full_scale),
          db(std::sqrt(residual / used) / full_scale), db(std::sqrt(energy / used) / full_scale)};
}

class SincQualityTest : public ::testing::TestWithParam<QualityCase> {};

// Measured (x86-64, AVX-512): gain within 0.00005 dB (the passband's ripple), error against the
// ideal and residual below -134 dB; at the passband's edge, 0.91, about -133 dB, where a tone's
// image (upsampling) falls near the stopband's edge, which stops 133 dB.
TEST_P(SincQualityTest, PassbandTonesMatchTheIdealSignal) {
  const QualityCase& c = GetParam();
  const double nyquist = 0.5 * std::min(c.rate_in, c.rate_out);
  for (double part : {0.001, 0.1, 0.37, 0.6, 0.8, 0.9, 0.91}) {
    SCOPED_TRACE(::testing::Message() << part << " of the lower Nyquist frequency");
    const Levels levels = measure(c, part * nyquist, 0.9);
    EXPECT_LT(std::fabs(levels.gain_db), 0.0001);
    const double limit = part > 0.9 ? -131.0 : -134.0;
    EXPECT_LT(levels.error_db, limit);
    EXPECT_LT(levels.residual_db, limit);
  }
}

// Measured: -5.40 dB at 0.95 of the lower Nyquist frequency, inside the transition band;
// about -133 dB of full scale at the stopband edge, less beyond.
TEST_P(SincQualityTest, TonesPastTheLowerNyquistFrequencyVanish) {
  const QualityCase& c = GetParam();
  const double nyquist = 0.5 * std::min(c.rate_in, c.rate_out);
  EXPECT_NEAR(measure(c, 0.95 * nyquist, 0.9).gain_db, -5.40, 0.1);
  for (double part : {1.0, 1.02, 1.3, 1.9}) {
    const double f = part * nyquist;
    if (f >= 0.5 * c.rate_in) continue;
    SCOPED_TRACE(::testing::Message() << part << " of the lower Nyquist frequency");
    EXPECT_LT(measure(c, f, 0.9).output_db, -131.0);
  }
}

const QualityCase kCases[] = {
    {"up_44100_48000_mono", 44100, 48000, 1},
    {"down_48000_44100_stereo", 48000, 44100, 2},
    {"down_96000_44100_mono", 96000, 44100, 1},
    {"up_44100_96000_mono", 44100, 96000, 1},
    {"down_48000_16000_stereo", 48000, 16000, 2},
    {"up_8000_48000_mono", 8000, 48000, 1},
    {"up_44100_44101_cubic", 44100, 44101, 1},
    {"down_44101_44100_cubic", 44101, 44100, 3},
};

INSTANTIATE_TEST_SUITE_P(RatePairs, SincQualityTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QualityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::engine
