// Cost of a debug call site: disabled (the default) against an empty loop, and what the gate
// saves when the message is built; plus formatting one line into a reused buffer.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "logging/clock.h"
#include "text/format.h"
#include "logging/line_format.h"
#include "logging/log.h"

namespace ostrel::logging {
namespace {

void set_max_level(LogLevel level) { max_log_level.store(static_cast<std::uint8_t>(level)); }

void BM_EmptyLoop(benchmark::State& state) {
  std::uint64_t elements = 4096;
  for (auto _ : state) {
    benchmark::DoNotOptimize(elements);
  }
}
BENCHMARK(BM_EmptyLoop);

// The sites of the module look like this one: a clock reading, a duration and integers.
void debug_site(MonotonicInstant start, std::uint64_t elements) {
  log_debug(kTargetLib, [&] {
    auto elapsed = start.nanoseconds_until(MonotonicInstant::now());
    return text::str_cat("It took ", text::format_duration(elapsed), " to convert ", elements,
                   " buffer elements vec to vec<vec<f32>> with [0] contains ", elements / 2);
  });
}

void BM_DisabledDebugSite(benchmark::State& state) {
  set_max_level(LogLevel::Off);
  auto start = MonotonicInstant::now();
  std::uint64_t elements = 4096;
  for (auto _ : state) {
    benchmark::DoNotOptimize(elements);
    debug_site(start, elements);
  }
}
BENCHMARK(BM_DisabledDebugSite);

// Debug admitted by the gate but no logger installed: the message is built and dropped, which
// is what the gate spares a disabled site.
void BM_AdmittedDebugSiteMessageOnly(benchmark::State& state) {
  set_max_level(LogLevel::Debug);
  auto start = MonotonicInstant::now();
  std::uint64_t elements = 4096;
  for (auto _ : state) {
    benchmark::DoNotOptimize(elements);
    debug_site(start, elements);
  }
  set_max_level(LogLevel::Off);
}
BENCHMARK(BM_AdmittedDebugSiteMessageOnly);

void BM_FormatLine(benchmark::State& state) {
  std::string buffer;
  timespec wall_clock{1'714'555'807, 0};
  bool color = state.range(0) != 0;
  for (auto _ : state) {
    buffer.clear();
    append_log_line(buffer, wall_clock, LogLevel::Debug, kTargetLib, "Resampling buffer took: 1.234567ms", color);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_FormatLine)->Arg(0)->Arg(1);

}  // namespace
}  // namespace ostrel::logging
