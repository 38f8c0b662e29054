// Whether this x86-64 CPU, and the system that saves its wider registers, runs the AVX2 + FMA
// and the AVX-512 kernels. __builtin_cpu_supports reads __cpu_model, which the compiler's runtime
// fills in; the Windows and macOS builds (Zig's MinGW and compiler-rt) link one without it. On
// Windows the CPU is asked directly: CPUID for the instruction sets, XGETBV for the register state
// the system saves on a thread switch. On macOS the kernel answers: it names each extension it
// and the CPU both support as hw.optional.<name>.
#pragma once

#if defined(__x86_64__) && defined(_WIN32)
#include <cpuid.h>
#elif defined(__x86_64__) && defined(__APPLE__)
#include <sys/sysctl.h>

#include <cstddef>
#endif

namespace ostrel::engine {

#if defined(__x86_64__) && defined(_WIN32)
namespace cpu_detail {

struct Leaves {
  unsigned leaf1_ecx = 0;
  unsigned leaf7_ebx = 0;
  unsigned long long saved_state = 0;  // XCR0
};

inline Leaves read_leaves() {
  Leaves leaves;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return leaves;
  leaves.leaf1_ecx = c;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) leaves.leaf7_ebx = b;
  if ((leaves.leaf1_ecx & (1u << 27)) != 0) {  // OSXSAVE: XGETBV may be run
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    leaves.saved_state = (static_cast<unsigned long long>(high) << 32) | low;
  }
  return leaves;
}

}  // namespace cpu_detail

inline bool cpu_runs_avx2_fma() {
  const cpu_detail::Leaves leaves = cpu_detail::read_leaves();
  const bool avx = (leaves.leaf1_ecx & (1u << 28)) != 0, fma = (leaves.leaf1_ecx & (1u << 12)) != 0;
  const bool avx2 = (leaves.leaf7_ebx & (1u << 5)) != 0;
  return avx && fma && avx2 && (leaves.saved_state & 0x6) == 0x6;  // XMM and YMM state
}

inline bool cpu_runs_avx512f() {
  const cpu_detail::Leaves leaves = cpu_detail::read_leaves();
  const bool avx512f = (leaves.leaf7_ebx & (1u << 16)) != 0;
  return cpu_runs_avx2_fma() && avx512f && (leaves.saved_state & 0xE6) == 0xE6;  // and opmask, ZMM state
}
#elif defined(__x86_64__) && defined(__APPLE__)
inline bool cpu_feature(const char* name) {
  int value = 0;
  std::size_t size = sizeof value;
  return sysctlbyname(name, &value, &size, nullptr, 0) == 0 && value != 0;
}

inline bool cpu_runs_avx2_fma() { return cpu_feature("hw.optional.avx2_0") && cpu_feature("hw.optional.fma"); }
inline bool cpu_runs_avx512f() { return cpu_feature("hw.optional.avx512f") && cpu_runs_avx2_fma(); }
#elif defined(__x86_64__)
inline bool cpu_runs_avx2_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

inline bool cpu_runs_avx512f() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && cpu_runs_avx2_fma();
}
#endif

}  // namespace ostrel::engine
