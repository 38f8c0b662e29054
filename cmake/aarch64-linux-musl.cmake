# Build for 64-bit ARM Linux with musl (Alpine) through Zig's clang; see zig-musl.cmake. Programs
# the build runs (test discovery, ctest) are static, so qemu-aarch64-static runs them without a
# library root.
set(OSTREL_MUSL_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-musl.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
