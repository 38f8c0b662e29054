// The prototype's evaluation, the design for a rate pair and its coefficient tables, computed in
// double precision and rounded once to float.
#include "engine/sinc/sinc_filter.h"

#include "engine/sinc/sinc_prototype_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace ostrel::engine {
namespace {

// b's taps span (kTaps - 1) / 4 frames either side of 0, and s reaches kSHalf beyond them.
static_assert(static_cast<double>(prototype::kTaps - 1) / 4.0 + prototype::kSHalf == kSincPrototypeHalf);

constexpr double kPi = 3.14159265358979323846;

// The monomial coefficients of the cubic through (j / 3, v[j]), j = 0..3: the Lagrange basis
// of those nodes expanded, basis[j][k] being the coefficient of f^k in the basis of node j.
std::array<std::array<double, 4>, 4> cubic_basis() {
  std::array<std::array<double, 4>, 4> basis{};
  for (int j = 0; j < 4; ++j) {
    std::array<double, 4> poly{1.0, 0.0, 0.0, 0.0};
    double denominator = 1.0;
    for (int m = 0; m < 4; ++m) {
      if (m == j) continue;
      const double node = m / 3.0;
      // poly *= (f - node)
      for (int k = 3; k >= 0; --k) poly[k] = (k > 0 ? poly[k - 1] : 0.0) - node * poly[k];
      denominator *= j / 3.0 - node;
    }
    for (int k = 0; k < 4; ++k) basis[j][k] = poly[k] / denominator;
  }
  return basis;
}

// b[n], n < prototype::kTaps, from its first half.
double b_tap(std::size_t n) {
  constexpr std::size_t first_half = (prototype::kTaps + 1) / 2;
  return n < first_half ? prototype::kFirstHalf[n] : prototype::kFirstHalf[prototype::kTaps - 1 - n];
}

// Where b's tap n sits, in frames of the lower rate.
double b_centre(std::size_t n) { return (static_cast<double>(n) - static_cast<double>(prototype::kTaps - 1) / 2.0) / 2.0; }

// s(x): the Kaiser-windowed sinc that makes b continuous; `inverse_norm` is 1 / I0(beta).
double s_value(double x, double inverse_norm) {
  if (!(std::fabs(x) < prototype::kSHalf)) return 0.0;
  const double y = 2.0 * prototype::kSCutoff * x;
  const double sinc = y == 0.0 ? 1.0 : std::sin(kPi * y) / (kPi * y);
  const double r = x / prototype::kSHalf;
  return 2.0 * prototype::kSCutoff * sinc * (bessel_i0(prototype::kSBeta * std::sqrt(1.0 - r * r)) * inverse_norm);
}

// g(t) from its sum: the taps of b within reach of s.
double prototype_value(double t) {
  t = std::fabs(t);
  if (!(t < kSincPrototypeHalf)) return 0.0;
  const double inverse_norm = 1.0 / bessel_i0(prototype::kSBeta);
  double sum = 0.0;
  for (std::size_t n = 0; n < prototype::kTaps; ++n) {
    const double x = t - b_centre(n);
    if (std::fabs(x) < prototype::kSHalf) sum += b_tap(n) * s_value(x, inverse_norm);
  }
  return sum;
}

// Grid points per frame of the lower rate; b's taps fall on every 64th.
constexpr std::size_t kGridPerFrame = 128;
constexpr std::size_t kGridPerTap = kGridPerFrame / 2;

// g on the grid t = i / kGridPerFrame, i >= 0, up to its half length and two points past it
// (zeros), for four-point interpolation anywhere in [0, 88). Every term of the sum is a grid
// value of s, computed once. The same for every rate pair: made once, on first use, and
// never changed (prototype_grid()).
class PrototypeGrid {
 public:
  PrototypeGrid() {
    // s over its whole support, so that each tap's terms are one contiguous stretch of it.
    const auto s_reach = static_cast<std::ptrdiff_t>(prototype::kSHalf * kGridPerFrame);
    std::vector<double> s(static_cast<std::size_t>(2 * s_reach + 1));
    const double inverse_norm = 1.0 / bessel_i0(prototype::kSBeta);
    for (std::ptrdiff_t k = 0; k <= s_reach; ++k) {
      const double value = s_value(static_cast<double>(k) / kGridPerFrame, inverse_norm);
      s[static_cast<std::size_t>(s_reach + k)] = value;
      s[static_cast<std::size_t>(s_reach - k)] = value;
    }
    const auto last = static_cast<std::ptrdiff_t>(kSincPrototypeHalf * kGridPerFrame);
    g_.assign(static_cast<std::size_t>(last) + 3, 0.0);
    constexpr auto middle = static_cast<std::ptrdiff_t>(prototype::kTaps - 1) / 2;
    for (std::size_t n = 0; n < prototype::kTaps; ++n) {
      const std::ptrdiff_t centre = (static_cast<std::ptrdiff_t>(n) - middle) * static_cast<std::ptrdiff_t>(kGridPerTap);
      const std::ptrdiff_t begin = std::max<std::ptrdiff_t>(0, centre - s_reach + 1);
      const std::ptrdiff_t end = std::min(last, centre + s_reach);
      if (begin >= end) continue;
      const double tap = b_tap(n);
      double* g = g_.data() + begin;
      const double* terms = s.data() + (begin - centre + s_reach);
      for (std::ptrdiff_t i = 0; i < end - begin; ++i) g[i] += tap * terms[i];
    }
  }

  // g(t), the cubic through the four grid points around |t| (g is even).
  double operator()(double t) const {
    const double x = std::fabs(t) * kGridPerFrame;
    if (!(x < kSincPrototypeHalf * kGridPerFrame)) return 0.0;
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    const double before = i == 0 ? g_[1] : g_[i - 1];
    const double w_before = -f * (f - 1.0) * (f - 2.0) / 6.0;
    const double w_at = (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0;
    const double w_next = -(f + 1.0) * f * (f - 2.0) / 2.0;
    const double w_after = (f + 1.0) * f * (f - 1.0) / 6.0;
    return w_before * before + w_at * g_[i] + w_next * g_[i + 1] + w_after * g_[i + 2];
  }

 private:
  std::vector<double> g_;
};

const PrototypeGrid& prototype_grid() {
  static const PrototypeGrid grid;
  return grid;
}

// Rows i = 0 .. count - 1 of h(i / denominator + T - 1 - m) = r g(r (i / denominator + T - 1 - m)),
// m < taps, into rows + i * taps, each computed in double and rounded once. The kernel is even,
// so row denominator - i is row i reversed: only the first half is evaluated, and the rest
// copied reversed from it.
template <class Value>
void kernel_rows(const SincDesign& design, std::uint64_t count, std::uint64_t denominator, Value* rows) {
  const PrototypeGrid& grid = prototype_grid();
  const std::size_t taps = design.taps();
  const double half = static_cast<double>(design.half_taps);
  for (std::uint64_t i = 0; i < count; ++i) {
    Value* row = rows + i * taps;
    const std::uint64_t mirror = denominator - i;
    if (i > mirror && mirror < count) {
      const Value* source = rows + mirror * taps;
      for (std::size_t m = 0; m < taps; ++m) row[m] = source[taps - 1 - m];
      continue;
    }
    const double u = static_cast<double>(i) / static_cast<double>(denominator);
    for (std::size_t m = 0; m < taps; ++m) {
      const double t = u + half - 1.0 - static_cast<double>(m);
      row[m] = static_cast<Value>(design.scale * grid(design.scale * t));
    }
  }
}

}  // namespace

double bessel_i0(double x) {
  const double quarter_square = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 500 && term > sum * 1e-18; ++k) {
    term *= quarter_square / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

SincDesign sinc_design(std::uint32_t rate_in, std::uint32_t rate_out) {
  SincDesign design;
  design.rate_in = rate_in;
  design.rate_out = rate_out;
  const std::uint64_t divisor = std::gcd<std::uint64_t>(rate_in, rate_out);
  design.phases = rate_out / divisor;
  design.step = rate_in / divisor;

  // The prototype's length in input frames, rounded up to whole vectors.
  design.scale = std::min(1.0, static_cast<double>(rate_out) / static_cast<double>(rate_in));
  const auto half = static_cast<std::size_t>(std::ceil(kSincPrototypeHalf / design.scale));
  const std::size_t quantum = kSincTapMultiple / 2;
  design.half_taps = (half + quantum - 1) / quantum * quantum;
  return design;
}

double sinc_kernel(const SincDesign& design, double t) { return design.scale * prototype_value(design.scale * t); }

AlignedFloats::AlignedFloats(std::size_t count)
    : data_(static_cast<float*>(::operator new[](std::max<std::size_t>(count, 1) * sizeof(float), std::align_val_t{64}))),
      size_(count) {
  std::fill(data_.get(), data_.get() + count, 0.0f);
}

std::size_t sinc_cubic_segments(const SincDesign& design) {
  // Sixty-four segments at equal or rising rates keep the cubic's error near 1e-9 of the
  // kernel's peak (its fourth derivative scales with r to the fourth power).
  const double wanted = 64.0 * 0.95 * design.scale;
  std::size_t segments = 4;
  while (static_cast<double>(segments) < wanted) segments *= 2;
  return segments;
}

bool sinc_exact_fits(const SincDesign& design) {
  const std::uint64_t row_bytes = design.taps() * sizeof(float);
  return design.phases <= kSincExactTableBytes / row_bytes;
}

SincTable make_exact_table(const SincDesign& design) {
  SincTable table;
  table.exact = true;
  table.taps = design.taps();
  table.rows = AlignedFloats(static_cast<std::size_t>(design.phases) * table.taps);
  // Straight into the table: the double rows would be fresh memory twice its size.
  kernel_rows(design, design.phases, design.phases, table.rows.data());
  return table;
}

SincTable make_cubic_table(const SincDesign& design, std::size_t segments) {
  SincTable table;
  table.exact = false;
  table.taps = design.taps();
  table.segments = segments;
  table.rows = AlignedFloats(segments * 4 * table.taps);
  const auto basis = cubic_basis();
  const std::size_t taps = table.taps;
  // Node j of segment s lies at u = (3 s + j) / (3 segments): neighbours share their end nodes.
  std::vector<double> nodes((3 * segments + 1) * taps);
  kernel_rows(design, 3 * segments + 1, 3 * segments, nodes.data());
  for (std::size_t s = 0; s < segments; ++s) {
    float* block = table.rows.data() + s * 4 * taps;
    for (std::size_t m = 0; m < taps; ++m) {
      for (int k = 0; k < 4; ++k) {
        double a = 0.0;
        for (int j = 0; j < 4; ++j) a += basis[j][k] * nodes[(3 * s + static_cast<std::size_t>(j)) * taps + m];
        block[k * taps + m] = static_cast<float>(a);
      }
    }
  }
  return table;
}

SincTable make_sinc_table(const SincDesign& design) {
  return sinc_exact_fits(design) ? make_exact_table(design) : make_cubic_table(design, sinc_cubic_segments(design));
}

}  // namespace ostrel::engine
