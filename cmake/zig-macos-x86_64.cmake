# macOS on x86_64 with Zig's clang and libc++ (cmake/zig-macos.cmake).
set(OSTREL_MACOS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
