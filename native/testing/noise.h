// noise: the tests' and benchmarks' signal, uniform in [-1, 1) from a seeded generator, so a
// failing case replays with the same samples.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace ostrel::testing {

inline std::vector<float> noise(std::size_t frames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> signal(frames);
  for (auto& v : signal) v = sample(generator);
  return signal;
}

// `channels` planes from one generator, channel after channel.
inline std::vector<std::vector<float>> noise(std::size_t channels, std::size_t frames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  for (auto& plane : planes) {
    for (auto& v : plane) v = sample(generator);
  }
  return planes;
}

}  // namespace ostrel::testing
