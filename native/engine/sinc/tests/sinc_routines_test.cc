// The band-limited loops of every variant against slow, obvious oracles that spell out the
// summing order of sinc_routines.h: the portable variant against plain products and sums bit
// for bit, the fused one against std::fma in that order bit for bit, on row lengths around the
// vector width and the four-accumulator cycle, at unaligned input offsets.
#include "engine/sinc/sinc_routines.h"

#include <cmath>
#include <cstddef>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sinc/sinc_filter.h"
#include "engine/sinc/sinc_resampler.h"

namespace ostrel::engine {
namespace {

// The order of sinc_routines.h; `fused` rounds each multiply-add once.
float oracle_dot(const float* x, const float* c, std::size_t taps, bool fused) {
  // Eight lanes in each of four accumulators, all starting at zero. With fewer than 32 taps some
  // accumulators stay zero but still take part in the sums below.
  float acc[4][8] = {};
  for (std::size_t m = 0; m < taps; ++m) {
    // Taps fill the eight lanes of one accumulator, then move to the next, and come back to the
    // first after 32. Tap 41 goes to accumulator (41 / 8) % 4 = 1, lane 41 % 8 = 1.
    float& a = acc[(m / 8) % 4][m % 8];
    a = fused ? std::fma(x[m], c[m], a) : a + x[m] * c[m];
  }
  float s[8];
  // Float addition is not associative, so the accumulators must be joined in these pairs; adding
  // them left to right could change the last bit and fail the exact comparisons.
  for (int i = 0; i < 8; ++i) s[i] = (acc[0][i] + acc[1][i]) + (acc[2][i] + acc[3][i]);
  float r4[4];
  for (int i = 0; i < 4; ++i) r4[i] = s[i] + s[i + 4];
  // r4[i] already holds lanes i and i + 4, so this adds the even lanes together, then the odd
  // ones, then both halves.
  return (r4[0] + r4[2]) + (r4[1] + r4[3]);
}

// The coefficients lie in four runs of `taps` floats, constant term first and cubic term last. For
// taps = 8 and m = 2 the reads are a[26], a[18], a[10] and a[2].
float oracle_cubic(const float* a, std::size_t taps, std::size_t m, float x, bool fused) {
  if (!fused) return ((a[3 * taps + m] * x + a[2 * taps + m]) * x + a[taps + m]) * x + a[m];
  // Three roundings in all, one per nested step, where the plain form above rounds after each of
  // its three products and three sums.
  return std::fma(std::fma(std::fma(a[3 * taps + m], x, a[2 * taps + m]), x, a[taps + m]), x, a[m]);
}

struct VariantCase {
  const char* name;
  const SincRoutines* routines;
  bool fused;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the struct's bytes.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

// The fused and wide getters give null when the variant is not available, and such a variant is
// left out of the list. Wide is held to the same fused oracle, so it must give the same bits as
// fused.
std::vector<VariantCase> variant_cases() {
  std::vector<VariantCase> cases{{"portable", &sinc_portable(), false}};
  if (sinc_fused()) cases.push_back({"fused", sinc_fused(), true});
  if (sinc_wide()) cases.push_back({"wide", sinc_wide(), true});
  return cases;
}

class SincRoutinesTest : public ::testing::TestWithParam<VariantCase> {};

// All are multiples of the eight lanes. 8 to 24 leave accumulators unused, 32 and 64 fill whole
// cycles, 40 to 56 and 72 end part-way through one, and 176 is five cycles and two vectors.
constexpr std::size_t kTapCounts[] = {8, 16, 24, 32, 40, 48, 56, 64, 72, 176, 512};

TEST_P(SincRoutinesTest, RowSumsFollowTheOrderBitForBit) {
  const VariantCase& variant = GetParam();
  // A fixed seed repeats the same data on each run, so a mismatch can be reproduced.
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (std::size_t taps : kTapCounts) {
    const std::size_t frames = 13;
    AlignedFloats table(frames * taps);
    for (std::size_t i = 0; i < table.size(); ++i) table.data()[i] = value(generator);
    // The largest start is 60 and the largest extra offset of a source below is 7, so the last
    // float read is at taps + 66, inside taps + 68. Larger offsets need more room here.
    std::vector<float> left(taps + 68), right(taps + 68);
    for (auto& v : left) v = value(generator);
    for (auto& v : right) v = value(generator);
    std::vector<std::size_t> starts(frames);
    std::vector<const float*> rows(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      starts[f] = (f * 5) % 61;  // every alignment of the input
      // 7 and 13 share no factor, so each row is used once but out of memory order (0, 7, 1, 8,
      // ...). A routine that walked the table instead of following the row pointers would fail.
      rows[f] = table.data() + ((f * 7) % frames) * taps;
    }
    std::vector<float> one(frames), pair0(frames), pair1(frames);
    variant.routines->channel_outputs(left.data(), starts.data(), rows.data(), taps, one.data(), frames);
    variant.routines->pair_outputs(left.data(), right.data(), starts.data(), starts.data(), rows.data(), taps,
                                   pair0.data(), pair1.data(), frames);
    // Two frames of one buffer at different starts.
    std::vector<std::size_t> later(frames);
    // For these frames this is (8f + 1) % 61, which never equals starts[f] = 5f, so a routine that
    // used one start for both outputs would be caught.
    for (std::size_t f = 0; f < frames; ++f) later[f] = (starts[f] + 3 * f + 1) % 61;
    std::vector<float> early(frames), late(frames);
    variant.routines->pair_outputs(left.data(), left.data(), starts.data(), later.data(), rows.data(), taps,
                                   early.data(), late.data(), frames);
    // Four sums on one row read: both buffers, each at two offsets.
    std::vector<std::vector<float>> four(4, std::vector<float>(frames));
    const float* sources[4] = {left.data(), left.data() + 3, right.data(), right.data() + 1};
    float* const sinks[4] = {four[0].data(), four[1].data(), four[2].data(), four[3].data()};
    variant.routines->quad_outputs(sources, starts.data(), rows.data(), taps, sinks, frames);
    // Eight, where the variant has them: both buffers at four offsets each.
    std::vector<std::vector<float>> eight(8, std::vector<float>(frames));
    const float* sources8[8] = {left.data(), left.data() + 3, left.data() + 5, left.data() + 6,
                                right.data(), right.data() + 1, right.data() + 2, right.data() + 7};
    float* sinks8[8];
    for (int i = 0; i < 8; ++i) sinks8[i] = eight[i].data();
    // octo_outputs may be null, so both this call and the check loop below test it first.
    if (variant.routines->octo_outputs) {
      variant.routines->octo_outputs(sources8, starts.data(), rows.data(), taps, sinks8, frames);
    }
    for (std::size_t f = 0; f < frames; ++f) {
      SCOPED_TRACE(::testing::Message() << taps << " taps, frame " << f);
      const float expected = oracle_dot(left.data() + starts[f], rows[f], taps, variant.fused);
      // EXPECT_EQ compares floats with no tolerance, so a different summing order shows up as a
      // failure.
      EXPECT_EQ(one[f], expected);
      EXPECT_EQ(pair0[f], expected);
      EXPECT_EQ(pair1[f], oracle_dot(right.data() + starts[f], rows[f], taps, variant.fused));
      EXPECT_EQ(early[f], expected);
      EXPECT_EQ(late[f], oracle_dot(left.data() + later[f], rows[f], taps, variant.fused));
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(four[i][f], oracle_dot(sources[i] + starts[f], rows[f], taps, variant.fused)) << "quad " << i;
      }
      for (int i = 0; i < 8 && variant.routines->octo_outputs; ++i) {
        EXPECT_EQ(eight[i][f], oracle_dot(sources8[i] + starts[f], rows[f], taps, variant.fused)) << "octo " << i;
      }
    }
  }
}

TEST_P(SincRoutinesTest, CubicRowsFollowHornersRuleBitForBit) {
  const VariantCase& variant = GetParam();
  std::mt19937 generator(4);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (std::size_t taps : kTapCounts) {
    const std::size_t frames = 5;
    // Three segments of four coefficient runs each. The five frames take segments 0, 1, 2, 0, 1,
    // so a segment comes back with another fraction.
    AlignedFloats blocks(3 * 4 * taps);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks.data()[i] = value(generator);
    std::vector<const float*> segments(frames);
    std::vector<float> fractions(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      segments[f] = blocks.data() + (f % 3) * 4 * taps;
      // The ends of the fraction's range are pinned: 0, where the cubic reduces to its constant
      // term, and the largest float below 1. The frames between get random fractions.
      fractions[f] = f == 0 ? 0.0f : f == frames - 1 ? 0.99999994f : std::fabs(value(generator));
    }
    AlignedFloats rows(frames * taps);
    variant.routines->cubic_rows(segments.data(), fractions.data(), taps, rows.data(), frames);
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t m = 0; m < taps; ++m) {
        ASSERT_EQ(rows.data()[f * taps + m], oracle_cubic(segments[f], taps, m, fractions[f], variant.fused))
            << taps << " taps, frame " << f << ", tap " << m;
      }
    }
  }
}

// Unlike the row sums, each frame here is a single accumulator fed in tap order, so a vector pass
// may work on several frames at once but must not split one frame's sum.
TEST_P(SincRoutinesTest, FirSumsAreOneChainPerFrameBitForBit) {
  const VariantCase& variant = GetParam();
  std::mt19937 generator(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // Frame counts around every variant's pass (8, 32, 64, 128 frames) and its vector; taps odd too.
  for (std::size_t taps : {std::size_t{1}, std::size_t{7}, std::size_t{32}, std::size_t{120}}) {
    for (std::size_t frames : {1, 3, 4, 8, 31, 33, 63, 64, 65, 129, 300}) {
      // The last input read is x[frames + taps - 1], within the vector. The extra output element
      // holds 7 as a guard that must survive the call.
      std::vector<float> x(frames + taps + 1), row(taps), out(frames + 1, 7.0f);
      for (float& v : x) v = value(generator);
      for (float& v : row) v = value(generator);
      // An input one float off any alignment.
      variant.routines->fir_outputs(x.data() + 1, row.data(), taps, out.data(), frames);
      for (std::size_t k = 0; k < frames; ++k) {
        float acc = 0.0f;
        for (std::size_t m = 0; m < taps; ++m) acc = variant.fused ? std::fma(x[1 + k + m], row[m], acc) : acc + x[1 + k + m] * row[m];
        ASSERT_EQ(out[k], acc) << taps << " taps, " << frames << " frames, frame " << k;
      }
      EXPECT_EQ(out[frames], 7.0f) << "wrote past the frames";
    }
  }
}

// The suffix makes each test carry its variant's name, so the names must be unique and hold only
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Variants, SincRoutinesTest, ::testing::ValuesIn(variant_cases()),
                         [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

// The fused and portable variants differ only in rounding: whole streams agree closely.
TEST(SincRoutines, VariantsAgreeOnWholeStreams) {
  if (!sinc_fused()) GTEST_SKIP() << "no fused variant on this CPU";
  std::mt19937 generator(12);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> in(9000);
  for (auto& v : in) v = value(generator);
  // A rise in rate, an exact 3 to 1 reduction, and two neighbouring rates whose ratio cannot be
  // reduced.
  for (auto [rate_in, rate_out] : {std::pair{44100u, 48000u}, {48000u, 16000u}, {44100u, 44101u}}) {
    std::vector<std::vector<float>> outs;
    for (const SincRoutines* routines : {&sinc_portable(), sinc_fused()}) {
      auto made = SincResampler::create(rate_in, rate_out, 1, routines);
      ASSERT_TRUE(made.ok());
      std::vector<float> out(static_cast<std::size_t>(made.value().frames_after_input(in.size())));
      const std::span<const float> inputs[] = {in};
      const std::span<float> outputs[] = {out};
      ASSERT_TRUE(made.value().process(inputs, outputs).ok());
      outs.push_back(out);
    }
    ASSERT_EQ(outs[0].size(), outs[1].size());
    double worst = 0.0;
    // Widening to double before subtracting keeps the difference from being rounded to float.
    for (std::size_t k = 0; k < outs[0].size(); ++k) worst = std::max(worst, std::fabs(double(outs[0][k]) - outs[1][k]));
    EXPECT_LT(worst, 2e-6) << rate_in << " -> " << rate_out;
    // A difference of exactly zero would suggest that both resamplers ran the same routines, which
    // would make the closeness check above empty.
    EXPECT_GT(worst, 0.0) << "the variants should round differently";
  }
}

}  // namespace
}  // namespace ostrel::engine
