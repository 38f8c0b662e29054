// The x86-64 CPU checks that choose the AVX2+FMA and AVX-512 variants of the kernels.
// __builtin_cpu_supports reads __cpu_model, which the compiler's runtime library fills in; the
// macOS builds link one without it (Zig's compiler-rt), so there the kernel answers: it names
// each extension it and the CPU both support as hw.optional.<name>.
#pragma once

#if defined(__x86_64__)
#if defined(__APPLE__)
#include <sys/sysctl.h>

#include <cstddef>
#endif

namespace ostrel::engine {

#if defined(__APPLE__)
inline bool cpu_feature(const char* name) {
  int value = 0;
  std::size_t size = sizeof value;
  return sysctlbyname(name, &value, &size, nullptr, 0) == 0 && value != 0;
}

inline bool cpu_has_avx2_fma() { return cpu_feature("hw.optional.avx2_0") && cpu_feature("hw.optional.fma"); }
inline bool cpu_has_avx512f() { return cpu_feature("hw.optional.avx512f"); }
#else
inline bool cpu_has_avx2_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

inline bool cpu_has_avx512f() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
#endif

}  // namespace ostrel::engine
#endif
