// The windowed-sinc design and its coefficient tables, computed in double precision and
// rounded once to float.
#include "engine/sinc_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace ostrel::engine {
namespace {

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

// h(t) as sinc_kernel computes it, with the window's normalisation computed once.
struct Kernel {
  const SincDesign& design;
  double inverse_norm;

  explicit Kernel(const SincDesign& d) : design(d), inverse_norm(1.0 / bessel_i0(d.beta)) {}

  double operator()(double t) const {
    const double half = static_cast<double>(design.half_taps);
    if (!(std::fabs(t) < half)) return 0.0;
    const double x = 2.0 * design.cutoff * t;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double r = t / half;
    return 2.0 * design.cutoff * sinc * (bessel_i0(design.beta * std::sqrt(1.0 - r * r)) * inverse_norm);
  }
};

// Rows of h(u + T - 1 - m), m < taps, in double, one at a time into a scratch row. The window's
// series runs a fixed number of terms over eight taps at once, a loop the compiler vectorises:
// set-up time is mostly these Bessel series.
class RowMaker {
 public:
  explicit RowMaker(const SincDesign& design)
      : design_(design),
        taps_(design.taps()),
        half_(static_cast<double>(design.half_taps)),
        inverse_norm_(1.0 / bessel_i0(design.beta)),
        row_(taps_),
        sum_(taps_) {
    // Terms of sum_k (q^k / k!^2) until they fall below 1e-18 of the sum at the largest q.
    const double q_max = design.beta * design.beta / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 500 && term > sum * 1e-18; ++k) {
      inverse_squares_.push_back(1.0 / (static_cast<double>(k) * k));
      term *= q_max / (static_cast<double>(k) * k);
      sum += term;
    }
  }

  // The row at u = i / denominator.
  const double* row(std::uint64_t i, std::uint64_t denominator) {
    const double u = static_cast<double>(i) / static_cast<double>(denominator);
    const double beta = design_.beta;
    // Eight taps at a time (taps are whole vectors), the series' state in registers.
    for (std::size_t m0 = 0; m0 < taps_; m0 += kSincTapMultiple) {
      double q[kSincTapMultiple], term[kSincTapMultiple], sum[kSincTapMultiple];
      for (std::size_t l = 0; l < kSincTapMultiple; ++l) {
        const double t = u + half_ - 1.0 - static_cast<double>(m0 + l);
        const double r = t / half_;
        q[l] = std::fabs(t) < half_ ? beta * beta * (1.0 - r * r) / 4.0 : 0.0;
        term[l] = 1.0;
        sum[l] = 1.0;
      }
      for (double inverse_square : inverse_squares_) {
        for (std::size_t l = 0; l < kSincTapMultiple; ++l) {
          term[l] *= q[l] * inverse_square;
          sum[l] += term[l];
        }
      }
      for (std::size_t l = 0; l < kSincTapMultiple; ++l) sum_[m0 + l] = sum[l];
    }
    // sin(pi x) along the row by rotations of -2 pi cutoff, restarted from std::sin every 32
    // taps: the error stays near 1e-15, far below the coefficients' float rounding.
    const double turn = 2.0 * kPi * design_.cutoff;
    const double turn_cos = std::cos(turn), turn_sin = std::sin(turn);
    double sine = 0.0, cosine = 1.0;
    for (std::size_t m = 0; m < taps_; ++m) {
      const double t = u + half_ - 1.0 - static_cast<double>(m);
      const double x = 2.0 * design_.cutoff * t;
      if (m % 32 == 0) {
        sine = std::sin(kPi * x);
        cosine = std::cos(kPi * x);
      } else {
        const double next = sine * turn_cos - cosine * turn_sin;
        cosine = cosine * turn_cos + sine * turn_sin;
        sine = next;
      }
      if (!(std::fabs(t) < half_)) {
        row_[m] = 0.0;
        continue;
      }
      const double sinc = x == 0.0 ? 1.0 : sine / (kPi * x);
      row_[m] = 2.0 * design_.cutoff * sinc * (sum_[m] * inverse_norm_);
    }
    return row_.data();
  }

 private:
  const SincDesign& design_;
  std::size_t taps_;
  double half_;
  double inverse_norm_;
  std::vector<double> inverse_squares_;
  std::vector<double> row_, sum_;
};

// Rows i = 0 .. count - 1 of h(i / denominator + T - 1 - m) into rows + i * taps, each computed
// in double and rounded once. The kernel is even, so row denominator - i is row i reversed:
// only the first half is evaluated, and the rest copied reversed from it.
template <class Value>
void kernel_rows(const SincDesign& design, std::uint64_t count, std::uint64_t denominator, Value* rows) {
  const std::size_t taps = design.taps();
  RowMaker maker(design);
  for (std::uint64_t i = 0; i < count; ++i) {
    Value* row = rows + i * taps;
    const std::uint64_t mirror = denominator - i;
    if (i > mirror && mirror < count) {
      const Value* source = rows + mirror * taps;
      for (std::size_t m = 0; m < taps; ++m) row[m] = source[taps - 1 - m];
      continue;
    }
    const double* computed = maker.row(i, denominator);
    for (std::size_t m = 0; m < taps; ++m) row[m] = static_cast<Value>(computed[m]);
  }
}

}  // namespace

SincTargets sinc_targets(SincQuality) { return {0.9, 1.0, 130.0}; }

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

SincDesign sinc_design(std::uint32_t rate_in, std::uint32_t rate_out, SincQuality quality) {
  const SincTargets targets = sinc_targets(quality);
  SincDesign design;
  design.rate_in = rate_in;
  design.rate_out = rate_out;
  const std::uint64_t divisor = std::gcd<std::uint64_t>(rate_in, rate_out);
  design.phases = rate_out / divisor;
  design.step = rate_in / divisor;

  // Frequencies in cycles per input frame; the lower Nyquist frequency is half the lower rate.
  const double nyquist = 0.5 * std::min(1.0, static_cast<double>(rate_out) / static_cast<double>(rate_in));
  const double transition = (targets.stopband_edge - targets.passband_edge) * nyquist;
  design.cutoff = 0.5 * (targets.passband_edge + targets.stopband_edge) * nyquist;
  // Kaiser's estimate of the taps for this attenuation across this transition, rounded up to
  // whole vectors; the window is then shaped for what that length attains, so the rounding
  // buys attenuation instead of going unused.
  const double wanted = targets.attenuation_db;
  const double length = (wanted - 7.95) / (2.285 * 2.0 * kPi * transition) + 1.0;
  const std::size_t half = static_cast<std::size_t>(std::ceil(length / 2.0));
  const std::size_t quantum = kSincTapMultiple / 2;
  design.half_taps = (half + quantum - 1) / quantum * quantum;
  const double a = 2.285 * 2.0 * kPi * transition * (2.0 * static_cast<double>(design.half_taps) - 1.0) + 7.95;
  design.attenuation_db = a;
  design.beta = a > 50.0 ? 0.1102 * (a - 8.7) : a >= 21.0 ? 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0) : 0.0;
  return design;
}

double sinc_kernel(const SincDesign& design, double t) { return Kernel(design)(t); }

AlignedFloats::AlignedFloats(std::size_t count)
    : data_(static_cast<float*>(::operator new[](std::max<std::size_t>(count, 1) * sizeof(float), std::align_val_t{64}))),
      size_(count) {
  std::fill(data_.get(), data_.get() + count, 0.0f);
}

std::size_t sinc_cubic_segments(const SincDesign& design) {
  // Sixty-four segments at the highest cutoff keep the cubic's error near 1e-9 of the
  // kernel's peak (its fourth derivative scales with the cutoff to the fourth power).
  const double wanted = 64.0 * 2.0 * design.cutoff;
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
