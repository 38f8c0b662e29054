// The band-limited converter's filter, designed from the two rates, and the coefficient tables
// the converter reads.
//
// One prototype lowpass g(t), t in frames of the lower rate, serves every rate pair
// (native/engine/sinc/sinc_prototype_table.h, made by scripts/design/prototype.py; docs/quality.md):
// g(t) = sum_n b[n] s(t - (n - 166) / 2), b a 333-tap equiripple lowpass designed at twice the
// lower rate, s a Kaiser-windowed sinc of half length 5 frames that makes it continuous. g is
// flat within 0.00005 dB to 0.91 of the lower Nyquist frequency, stops 133 dB from 1.0 of it on,
// is even (linear phase) and is zero for |t| >= 88. The kernel in input
// frames is h(t) = r g(r t), r = min(1, rate_out / rate_in): longer by 1 / r when downsampling.
// Output frame k is sum_j x[j] h(p_k - j). Tables evaluate g from a grid of 128 points per
// frame (made once, on first use, and shared) by cubic interpolation (error near 1e-9 of its
// peak, far below the coefficients' float rounding); sinc_kernel() evaluates it directly.
//
// A phase u in [0, 1) of the read position selects the row of 2T coefficients
// c[m] = h(u + T - 1 - m), applied to the 2T input frames from floor(p) - T + 1 on. Two tables
// hold them:
// - exact: one row per phase of the position's denominator (rate_out / gcd), when it fits;
// - cubic: `segments` equal segments of u, each with four rows a0..a3 such that
//   c[m] = ((a3[m] f + a2[m]) f + a1[m]) f + a0[m] at fraction f of the segment; the cubic
//   meets h at f = 0, 1/3, 2/3 and 1, so rows join without steps. For large denominators
//   (prime rates), at a cost of about four multiply-adds per tap instead of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace ostrel::engine {

// Taps per row are a multiple of this: whole 8-float vectors.
inline constexpr std::size_t kSincTapMultiple = 8;
// The widest ratio of input to output rate the converter takes; its filter is that many times
// longer than at equal rates.
inline constexpr std::uint32_t kSincMaxDownsampling = 256;
// The highest rate, in Hz, on either side.
inline constexpr std::uint32_t kSincMaxRate = 768000;
// An exact table is used while it needs no more bytes than this.
inline constexpr std::size_t kSincExactTableBytes = std::size_t{1} << 20;

// The prototype's half length in frames of the lower rate: g(t) = 0 for |t| >= this.
inline constexpr double kSincPrototypeHalf = 88.0;

struct SincDesign {
  std::uint32_t rate_in = 0;
  std::uint32_t rate_out = 0;
  // The read position advances by step / phases input frames per output frame, in lowest terms.
  std::uint64_t phases = 0;
  std::uint64_t step = 0;
  double scale = 0.0;  // r: the lower rate over the input rate
  std::size_t half_taps = 0;  // T >= 88 / r; 2T taps per row, a multiple of kSincTapMultiple
  std::size_t taps() const { return 2 * half_taps; }
};

// Rates must be in [1, kSincMaxRate] with rate_in <= kSincMaxDownsampling * rate_out (the
// converter checks this first).
SincDesign sinc_design(std::uint32_t rate_in, std::uint32_t rate_out);

// h(t) in double precision, from the prototype's sum itself.
double sinc_kernel(const SincDesign& design, double t);

// The zeroth-order modified Bessel function of the first kind, by its power series.
double bessel_i0(double x);

// Float storage aligned to 64 bytes, owned.
class AlignedFloats {
 public:
  AlignedFloats() = default;
  explicit AlignedFloats(std::size_t count);
  float* data() { return data_.get(); }
  const float* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  std::unique_ptr<float[], Free> data_;
  std::size_t size_ = 0;
};

struct SincTable {
  bool exact = false;
  std::size_t taps = 0;
  // exact: `phases` rows of taps floats, row phi for u = phi / phases.
  // cubic: `segments` blocks of 4 rows (a0, a1, a2, a3) of taps floats.
  std::size_t segments = 0;
  AlignedFloats rows;
};

// Segments of a cubic table for this design: enough that its error stays far below the
// coefficients' own rounding (more for a higher cutoff).
std::size_t sinc_cubic_segments(const SincDesign& design);
// Whether the design's exact table fits kSincExactTableBytes.
bool sinc_exact_fits(const SincDesign& design);

SincTable make_exact_table(const SincDesign& design);
SincTable make_cubic_table(const SincDesign& design, std::size_t segments);
// The exact table when it fits, else the cubic one.
SincTable make_sinc_table(const SincDesign& design);

}  // namespace ostrel::engine
