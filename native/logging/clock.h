// Monotonic clock readings for the elapsed times in debug lines.
#pragma once

#include <cstdint>
#include <ctime>

namespace ostrel::logging {

struct MonotonicInstant {
  std::uint64_t nanoseconds = 0;

  static MonotonicInstant now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec)};
  }

  // Time from this reading to a later one; zero if the clock went backwards.
  std::uint64_t nanoseconds_until(MonotonicInstant later) const {
    return later.nanoseconds > nanoseconds ? later.nanoseconds - nanoseconds : 0;
  }
};

}  // namespace ostrel::logging
