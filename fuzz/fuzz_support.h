// Shared pieces of the fuzz targets: a reader that takes fixed-size fields off the front of
// the fuzzer's bytes, and require(), which stops the process on a broken property so that
// libFuzzer (or the replay runner) records the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace ostrel::fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// Fields missing at the end of the input read as zero, so every input is usable.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  std::uint8_t take_u8() {
    if (rest_.empty()) return 0;
    const std::uint8_t value = rest_.front();
    rest_ = rest_.subspan(1);
    return value;
  }

  std::uint16_t take_u16() {
    const std::uint16_t low = take_u8();
    return static_cast<std::uint16_t>(low | (take_u8() << 8));
  }

  std::uint64_t take_u64() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 8) value |= std::uint64_t{take_u8()} << shift;
    return value;
  }

  std::span<const std::uint8_t> rest() const { return rest_; }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace ostrel::fuzz
