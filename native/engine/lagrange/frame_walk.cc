// The plain walk over a run's positions, for every kernel but the fused degree-7 variants,
// which do the same per frame in their own instructions.
#include "engine/lagrange/frame_walk.h"

namespace ostrel::engine {

double walk_positions(const FrameWalk& walk, std::size_t* starts, float* fractions, std::size_t frames) {
  // Locals, so that the stores through starts need not be assumed to change them.
  const double increment = walk.increment;
  const std::int64_t first_point = walk.first_point;
  const std::int64_t last_start = walk.last_start;
  double pos = walk.position;
  double step = walk.step;
  for (std::size_t f = 0; f < frames; ++f) {
    step = step + increment;
    pos = pos + step;
    // floor() from the truncation: one lower for a negative position with a fraction. The
    // positions lie far inside the range of int64.
    const auto truncated = static_cast<std::int64_t>(pos);
    const double toward_zero = static_cast<double>(truncated);
    const bool below = toward_zero > pos;
    fractions[f] = static_cast<float>(pos - (below ? toward_zero - 1.0 : toward_zero));
    const std::int64_t start = truncated - (below ? 1 : 0) + first_point;
    starts[f] = static_cast<std::size_t>(start < 0 ? 0 : start > last_start ? last_start : start);
  }
  return pos;
}

}  // namespace ostrel::engine
