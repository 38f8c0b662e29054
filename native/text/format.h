// Text forms shared by error messages and log lines: the two float notations, the duration
// notation, decimal integers, and str_cat to join them.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::text {

// Error texts: shortest round-trip decimal, never an exponent, whole values without a point
// (0, 2, 1.5, 0.00001), inf / -inf, NaN.
std::string format_error_float(double value);

// Debug lines: shortest round-trip decimal, always with a fractional part (2.0); exponent form
// with a lowercase e when the magnitude is below 1e-4 (and not zero) or at least 1e16
// (1.5259021896696422e-5).
std::string format_debug_float(double value);

// Durations: 2s, 1.5s, 12.034ms, 3.2µs, 850ns, 0ns.
std::string format_duration(std::uint64_t nanoseconds);

void append_decimal(std::string& out, std::uint64_t value);
void append_decimal(std::string& out, std::int64_t value);

namespace detail {
inline void append_piece(std::string& out, std::string_view piece) { out.append(piece); }
inline void append_piece(std::string& out, const char* piece) { out.append(piece); }
inline void append_piece(std::string& out, const std::string& piece) { out.append(piece); }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
inline void append_piece(std::string& out, T value) {
  if constexpr (std::signed_integral<T>) {
    append_decimal(out, static_cast<std::int64_t>(value));
  } else {
    append_decimal(out, static_cast<std::uint64_t>(value));
  }
}
}  // namespace detail

// Joins text pieces and integers (in decimal). Floats and durations must be formatted
// explicitly with the functions above, so that no notation is picked by accident.
template <class... Pieces>
std::string str_cat(const Pieces&... pieces) {
  std::string out;
  (detail::append_piece(out, pieces), ...);
  return out;
}

}  // namespace ostrel::text
