# Build the add-on for 64-bit Windows on x86-64 through Zig's clang; see zig-windows-common.cmake.
set(OSTREL_WINDOWS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-windows-common.cmake)
