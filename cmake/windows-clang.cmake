# Cross build of the freestanding Windows DLL with clang-cl and lld-link.
# VELK_WINDOWS_TARGET picks the triple (aarch64-pc-windows-msvc by default).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VELK_WINDOWS_TARGET)
  set(VELK_WINDOWS_TARGET aarch64-pc-windows-msvc)
endif()
if(VELK_WINDOWS_TARGET MATCHES "^aarch64")
  set(CMAKE_SYSTEM_PROCESSOR ARM64)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/requirements.cmake)
# Each DLL by the compiler whose loops measured fastest for its processor
# (bench/notes.md): clang-cl 16 for ARM64, whose NEON loops it makes as fast
# or faster, clang-cl 14 for x64.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "ARM64")
  velk_require_program(VELK_CLANG_CL "the compiler of the ARM64 DLL" clang-cl-16)
else()
  velk_require_program(VELK_CLANG_CL "the compiler of the x64 DLL" clang-cl-14 clang-cl)
endif()
# lld-link 16 writes the export table as Windows' own linker does, ordinal
# base 1; lld-link 14 starts at 0 with an empty slot before the one export.
velk_require_program(VELK_LLD_LINK "the linker of the Windows DLL" lld-link-16)
velk_require_program(VELK_LLVM_RC "the compiler of the DLL's version resource" llvm-rc-14
                     llvm-rc)
find_program(VELK_LLVM_MT NAMES llvm-mt-14 llvm-mt)
set(CMAKE_CXX_COMPILER ${VELK_CLANG_CL})
set(CMAKE_CXX_COMPILER_TARGET ${VELK_WINDOWS_TARGET})
set(CMAKE_LINKER ${VELK_LLD_LINK})
set(CMAKE_RC_COMPILER ${VELK_LLVM_RC})
if(VELK_LLVM_MT)
  set(CMAKE_MT ${VELK_LLVM_MT})
endif()

# No C runtime: the compiler checks build a static library instead of an
# executable, and no default library (kernel32.lib and the rest) is linked.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_INIT "")
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
