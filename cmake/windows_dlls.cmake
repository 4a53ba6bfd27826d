# The two Windows DLLs as sub-builds of a build with tests: each is configured
# and built by its own preset (windows-arm64, windows-x64), into the folder
# that preset names, build/windows-arm64 and build/windows-x64. The sub-builds
# run on every build of the native tree and are up to date in a moment when
# nothing changed. VELK_WINDOWS_ARM64_DLL and VELK_WINDOWS_X64_DLL name the
# results for the tests.
include(ExternalProject)

# What the sub-builds and the tests that run their DLLs need.
velk_require_program(VELK_CLANG_CL_FOR_DLLS clang-tools-14 "to compile the Windows DLLs"
                     clang-cl-14 clang-cl)
velk_require_program(VELK_LLD_LINK_FOR_DLLS lld-16 "to link the Windows DLLs" lld-link-16)
velk_require_program(VELK_LLVM_RC_FOR_DLLS llvm-14 "to compile the DLLs' version resource"
                     llvm-rc-14 llvm-rc)
if(NOT VELK_HAVE_EMULATOR AND NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "unicorn/unicorn.h and libunicorn not found (the CPU emulator that runs "
                      "the Windows DLLs in the tests and in velkhost).\n"
                      "Install it with: apt-get install libunicorn-dev")
endif()

foreach(target windows-arm64 windows-x64)
  string(REPLACE "windows-" "" machine ${target})
  string(TOUPPER ${machine} upper)
  set(dir ${PROJECT_SOURCE_DIR}/build/${target})
  set(VELK_WINDOWS_${upper}_DLL ${dir}/velkcodecs.dll
      CACHE FILEPATH "The Windows ${machine} DLL that the tests check and run emulated")
  ExternalProject_Add(${target}-dll
                      SOURCE_DIR ${PROJECT_SOURCE_DIR}
                      BUILD_IN_SOURCE TRUE
                      CONFIGURE_COMMAND ""
                      BUILD_COMMAND ${CMAKE_COMMAND} -DVELK_PRESET=${target} -DVELK_BINARY_DIR=${dir}
                                    -P ${PROJECT_SOURCE_DIR}/cmake/build_preset.cmake
                      INSTALL_COMMAND ""
                      BUILD_ALWAYS TRUE
                      BUILD_BYPRODUCTS ${dir}/velkcodecs.dll
                      USES_TERMINAL_BUILD TRUE)
endforeach()
