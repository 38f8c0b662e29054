# Build for x86-64 Linux with musl (Alpine) through Zig's clang; see zig-musl.cmake. Its static
# test executables run natively on the x86-64 build machine.
set(OSTREL_MUSL_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-musl.cmake)
