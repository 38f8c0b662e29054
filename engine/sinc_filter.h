// The band-limited converter's filter: a Kaiser-windowed sinc, designed from the two rates,
// and the coefficient tables the converter reads.
//
// The kernel h(t), t in input frames, is 2 fc sinc(2 fc t) w(t / T) on |t| < T and 0 outside,
// with fc the cutoff in cycles per input frame, w the Kaiser window of shape beta and T the
// half length (half_taps). Its transform is the filter's frequency response; output frame k
// is sum_j x[j] h(p_k - j). The cutoff sits halfway across the transition band, which runs
// from passband_edge to stopband_edge times the lower Nyquist frequency; the length follows
// from Kaiser's formula for the stopband attenuation asked for, rounded up to whole vectors.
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

enum class SincQuality : std::uint8_t { High = 0 };

struct SincTargets {
  double passband_edge;    // of the lower Nyquist frequency: flat up to here
  double stopband_edge;    // of the lower Nyquist frequency: attenuated from here on
  double attenuation_db;   // design stopband attenuation, at least
};

SincTargets sinc_targets(SincQuality quality);

struct SincDesign {
  std::uint32_t rate_in = 0;
  std::uint32_t rate_out = 0;
  // The read position advances by step / phases input frames per output frame, in lowest terms.
  std::uint64_t phases = 0;
  std::uint64_t step = 0;
  double cutoff = 0.0;  // cycles per input frame
  double attenuation_db = 0.0;  // what the rounded length attains, at least the target's
  double beta = 0.0;
  std::size_t half_taps = 0;  // T; 2T taps per row, a multiple of kSincTapMultiple
  std::size_t taps() const { return 2 * half_taps; }
};

// Rates must be in [1, kSincMaxRate] with rate_in <= kSincMaxDownsampling * rate_out (the
// converter checks this first).
SincDesign sinc_design(std::uint32_t rate_in, std::uint32_t rate_out, SincQuality quality);

// h(t) in double precision.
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
