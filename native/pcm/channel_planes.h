// ChannelPlanes: one sequence of 32-bit float samples per channel, in channel order.
#pragma once

#include <vector>

namespace ostrel {

using ChannelPlanes = std::vector<std::vector<float>>;

}  // namespace ostrel
