// Monotonic clock readings for the elapsed times in debug lines.
#pragma once

#include <chrono>
#include <cstdint>

namespace ostrel::logging {

struct MonotonicInstant {
  std::uint64_t nanoseconds = 0;

  static MonotonicInstant now() {
    // steady_clock is CLOCK_MONOTONIC on POSIX and QueryPerformanceCounter on Windows.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return {static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count())};
  }

  // Time from this reading to a later one; zero if the clock went backwards.
  std::uint64_t nanoseconds_until(MonotonicInstant later) const {
    return later.nanoseconds > nanoseconds ? later.nanoseconds - nanoseconds : 0;
  }
};

}  // namespace ostrel::logging
