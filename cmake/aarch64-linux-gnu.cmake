# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain. Programs the build
# runs (test discovery, ctest) go through qemu-aarch64-static, so the usual
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ... && ctest
# works unchanged on an x86-64 machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross C library and libstdc++ live in /usr/aarch64-linux-gnu; arm64 packages installed
# through multiarch (libgtest-dev:arm64) under /usr/lib/aarch64-linux-gnu, which the library
# architecture selects, so the host's own x86-64 copies are never picked up.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the arm64 dynamic loader and libraries are looked up under the cross sysroot first.
set(OSTREL_QEMU_LD_PREFIX /usr/aarch64-linux-gnu CACHE PATH "Library root for qemu-aarch64-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${OSTREL_QEMU_LD_PREFIX})
