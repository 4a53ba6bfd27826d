# The two Windows DLLs as sub-builds of a build with tests
# (cmake/sub_builds.cmake): the presets windows-arm64 and windows-x64, built
# in this build's folder, BINARY_DIR/windows-arm64 and BINARY_DIR/windows-x64.
# VELK_WINDOWS_ARM64_DLL and VELK_WINDOWS_X64_DLL name the results for the
# tests; the archive tests run each DLL under this tree's velkhost.
#
# A cross build (linux-aarch64) builds no DLL: the native build's tests check
# the DLLs, which are the same bytes from any build.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/sub_builds.cmake)

# What the sub-builds and the tests that run their DLLs need.
velk_require_program(VELK_CLANG_CL_FOR_DLLS "to compile the x64 DLL" clang-cl-14 clang-cl)
velk_require_program(VELK_CLANG_CL_16_FOR_DLLS "to compile the ARM64 DLL" clang-cl-16)
velk_require_program(VELK_LLD_LINK_FOR_DLLS "to link the Windows DLLs" lld-link-16)
velk_require_program(VELK_LLVM_RC_FOR_DLLS "to compile the DLLs' version resource"
                     llvm-rc-14 llvm-rc)
if(NOT VELK_HAVE_EMULATOR AND NOT CMAKE_CROSSCOMPILING)
  velk_package_of(package unicorn/unicorn.h)
  message(FATAL_ERROR "unicorn/unicorn.h and libunicorn not found (the CPU emulator that runs "
                      "the Windows DLLs in the tests and in velkhost).\n"
                      "Install it with: apt-get install ${package}")
endif()

foreach(machine arm64 x64)
  string(TOUPPER ${machine} upper)
  velk_sub_build(windows-${machine} FORMAT zip OUTPUT velkcodecs.dll
                 ARCHIVE_HOST $<TARGET_FILE:velkhost>)
  set(VELK_WINDOWS_${upper}_DLL ${VELK_SUB_BUILD_DIR_windows-${machine}}/velkcodecs.dll)
endforeach()
