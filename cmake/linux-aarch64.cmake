# Cross build for Linux on aarch64 with Debian's g++-aarch64-linux-gnu. What
# it builds runs under qemu-aarch64 (Debian's qemu-user) with the cross
# toolchain's libraries: CTest and test discovery start every test program
# through it. Libraries and headers come from the cross toolchain's tree
# only, so nothing built for the build machine is picked up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELK_AARCH64_ROOT /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/requirements.cmake)
velk_require_program(VELK_AARCH64_CXX "the aarch64 cross compiler"
                     aarch64-linux-gnu-g++)
# The tests, and their discovery while building, run under qemu-aarch64.
velk_require_program(VELK_QEMU_AARCH64 "runs the aarch64 tests" qemu-aarch64
                     qemu-aarch64-static)
set(CMAKE_CXX_COMPILER ${VELK_AARCH64_CXX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELK_QEMU_AARCH64} -L ${VELK_AARCH64_ROOT})

set(CMAKE_FIND_ROOT_PATH ${VELK_AARCH64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
