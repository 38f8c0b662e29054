// The interpolation kernels against slow, obvious oracles: the coefficient tables against the
// Lagrange basis expanded in integers, and every kernel against the Lagrange polynomial
// through its window evaluated in double precision.
#include "engine/lagrange/kernels.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::engine {
namespace {

// The window holds points samples at the nodes -points_before up to points - 1 - points_before, so
// index points_before is the sample at t = 0. The oracle relies on these two numbers to place its
// nodes.
struct KernelCase {
  const char* name;
  std::size_t points;
  std::size_t points_before;
  float (*interpolate)(const float* window, float t);
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be printed
// as raw bytes.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

// Takes the layout from the kernel's own constants, so the oracle and the function under test
// cannot disagree about it.
template <class Kernel>
KernelCase kernel_case(const char* name) {
  return {name, Kernel::kPoints, Kernel::kPointsBefore, &interpolate<Kernel>};
}

// The value at t of the polynomial through (node, y) with nodes -points_before, ..., in double.
double lagrange_oracle(const KernelCase& kernel, const std::vector<float>& y, double t) {
  double value = 0.0;
  for (std::size_t j = 0; j < kernel.points; ++j) {
    // Both indices are unsigned, so they are converted before the subtraction: j = 0 with
    // points_before = 3 gives node -3, where an unsigned difference would wrap.
    const double xj = static_cast<double>(j) - static_cast<double>(kernel.points_before);
    // With a single point the product stays empty and the value is y[0]. With four points from
    // node -1, the basis of node 0 at t = 0.5 is 1.5 * 0.5 * 0.75 = 0.5625.
    double basis = 1.0;
    for (std::size_t m = 0; m < kernel.points; ++m) {
      if (m == j) continue;
      const double xm = static_cast<double>(m) - static_cast<double>(kernel.points_before);
      basis *= (t - xm) / (xj - xm);
    }
    value += basis * static_cast<double>(y[j]);
  }
  return value;
}

class KernelTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelTest, MatchesLagrangeInDoublePrecision) {
  const KernelCase& kernel = GetParam();
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  const std::array<float, 9> fixed_fractions{0.0f, 1e-7f, 0.125f, 0.25f, 0.5f, 0.75f, 0.9f, 0.999f, 0.9999999f};
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);

  for (int window = 0; window < 200; ++window) {
    std::vector<float> y(kernel.points);
    for (auto& v : y) v = sample(generator);
    for (int i = 0; i < 20; ++i) {
      // Rounds 0 to 8 use the fixed fractions, which cover 0 and values next to 1; the other
      // eleven are random.
      const float t = i < static_cast<int>(fixed_fractions.size()) ? fixed_fractions[i] : fraction(generator);
      const double expected = lagrange_oracle(kernel, y, t);
      EXPECT_NEAR(kernel.interpolate(y.data(), t), expected, 1e-5) << "t = " << t;
    }
  }
}

TEST_P(KernelTest, ReturnsTheSampleAtTheNodeForZeroFraction) {
  const KernelCase& kernel = GetParam();
  const std::vector<float> y{0.3f, -0.7f, 0.11f, 0.9f, -0.25f, 0.5f, -0.6f, 0.05f};
  const float at_node = y[kernel.points_before];
  // The bound scales with the sample and leaves room for about one unit in the last place: 9e-8
  // for 0.9, where neighbouring floats lie 6e-8 apart.
  EXPECT_NEAR(kernel.interpolate(y.data(), 0.0f), at_node, 1e-7f * std::fabs(at_node));
}

INSTANTIATE_TEST_SUITE_P(AllOrders, KernelTest,
                         ::testing::Values(kernel_case<Degree7Kernel>("Degree7"),
                                         KernelCase{"Degree7Fused", 8, 3, &interpolate_degree7_fused},
                                         kernel_case<Degree5Kernel>("Degree5"),
                                         kernel_case<Degree3Kernel>("Degree3"), kernel_case<Degree1Kernel>("Degree1"),
                                         kernel_case<Degree0Kernel>("Degree0")),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

// Basis polynomial of point j, times denominator, expanded exactly: coefficients by power.
std::vector<std::int64_t> scaled_basis(std::size_t points, std::size_t points_before, std::size_t j,
                                       std::int64_t denominator) {
  std::vector<std::int64_t> numerator{1};
  std::int64_t divisor = 1;
  const auto xj = static_cast<std::int64_t>(j) - static_cast<std::int64_t>(points_before);
  for (std::size_t m = 0; m < points; ++m) {
    if (m == j) continue;
    const auto xm = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(points_before);
    std::vector<std::int64_t> product(numerator.size() + 1, 0);
    for (std::size_t p = 0; p < numerator.size(); ++p) {
      // Multiplies the polynomial by (x - xm), lowest power first. For two points from node 0, j =
      // 0 turns {1} into {-1, 1} with divisor -1, which at denominator 1 becomes {1, -1}, that is
      // 1 - t.
      product[p + 1] += numerator[p];
      product[p] -= xm * numerator[p];
    }
    numerator = product;
    divisor *= xj - xm;
  }
  for (auto& c : numerator) {
    // A remainder would mean that denominator is not a common one, and the integer division below
    // would silently truncate the coefficient.
    EXPECT_EQ(c * denominator % divisor, 0);
    c = c * denominator / divisor;
  }
  return numerator;
}

template <std::size_t Points>
void expect_lagrange_table(const LagrangeTable<Points>& table, std::size_t points_before, std::int64_t denominator) {
  for (std::size_t k = 0; k < Points; ++k) {
    const auto expected = scaled_basis(Points, points_before, k, denominator);
    for (std::size_t p = 0; p < Points; ++p) {
      EXPECT_EQ(table[k][p], static_cast<float>(expected[p])) << "point " << k << ", power " << p;
    }
  }
}

TEST(LagrangeTableTest, Degree7RowsAreTheScaledBasisPolynomials) {
  // The divisor of point j is, up to sign, j! * (7 - j)!, which divides 7! = 5040. For j = 3 it is
  // 144 in size, and 5040 / 144 = 35.
  expect_lagrange_table(Degree7Kernel::kTable, Degree7Kernel::kPointsBefore, 5040);
  EXPECT_EQ(Degree7Kernel::kScale, static_cast<float>(1.0 / 5040.0));
}

TEST(LagrangeTableTest, Degree5RowsAreTheScaledBasisPolynomials) {
  expect_lagrange_table(Degree5Kernel::kTable, Degree5Kernel::kPointsBefore, 120);
  EXPECT_EQ(Degree5Kernel::kScale, static_cast<float>(1.0 / 120.0));
}

}  // namespace
}  // namespace ostrel::engine
