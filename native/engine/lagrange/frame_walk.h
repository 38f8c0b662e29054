// The read positions of a run's output frames. They are one serial chain of double additions,
// the same in every variant of the kernels, so that every build places every frame on the same
// bits; from each position come the frame's window start and its fraction.
//
// Only the struct is shared with the CPU-specific translation units; walk_positions is defined
// out of line in baseline code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel::engine {

// Frame f (from 0) of a run lies at position + step_1 + ... + step_(f+1), step_k = step + k
// increment, summed one frame after another. Its window starts at floor(that) + first_point,
// held to [0, last_start]; last_start is below 2^53, as every buffer is.
struct FrameWalk {
  double position;
  double step;
  double increment;
  std::int64_t first_point;
  std::int64_t last_start;
};

// starts[f] and fractions[f] = float(pos - floor(pos)) for the position pos of every frame;
// gives the position of the last frame (walk.position for none).
double walk_positions(const FrameWalk& walk, std::size_t* starts, float* fractions, std::size_t frames);

}  // namespace ostrel::engine
