// The monotonic clock difference of the debug lines' elapsed times.
#include <gtest/gtest.h>

#include "logging/clock.h"

namespace ostrel::logging {
namespace {

TEST(MonotonicInstant, ElapsedTimeIsZeroWhenTheClockWentBackwards) {
  MonotonicInstant earlier{1'000};
  MonotonicInstant later{4'500};
  EXPECT_EQ(earlier.nanoseconds_until(later), 3'500u);
  EXPECT_EQ(later.nanoseconds_until(earlier), 0u);
  EXPECT_EQ(later.nanoseconds_until(later), 0u);

  auto first = MonotonicInstant::now();
  auto second = MonotonicInstant::now();
  EXPECT_GE(second.nanoseconds, first.nanoseconds);
  EXPECT_GT(first.nanoseconds, 0u);
}

}  // namespace
}  // namespace ostrel::logging
