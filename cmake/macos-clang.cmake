# Cross build of one freestanding macOS dylib slice with clang and ld64.lld,
# without any SDK. VELK_MACOS_ARCH (arm64 or x86_64) and VELK_MACOS_VERSION
# (the minimum macOS version) come from the preset. CMake knows no macOS
# platform without an SDK on this machine, so the build is a generic one:
# the compiler targets ARCH-apple-macosVERSION and cmake/macos_module.cmake
# links the objects itself.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR ${VELK_MACOS_ARCH})

include(${CMAKE_CURRENT_LIST_DIR}/requirements.cmake)
# Each slice by the compiler whose loops measured fastest for its processor
# (bench/notes.md): clang 16 for arm64, clang 14 for x86_64.
if(VELK_MACOS_ARCH STREQUAL "arm64")
  velk_require_program(VELK_MACOS_CLANG "the compiler of the arm64 dylib" clang++-16)
else()
  velk_require_program(VELK_MACOS_CLANG "the compiler of the x86_64 dylib" clang++-14)
endif()
velk_require_program(VELK_LD64_LLD "the linker of the macOS dylib" ld64.lld-16)
velk_require_program(VELK_DSYMUTIL "gathers the macOS dylib's debug information"
                     dsymutil-16)
velk_require_program(VELK_LLVM_STRIP "strips the macOS dylib that ships" llvm-strip-16)
set(CMAKE_CXX_COMPILER ${VELK_MACOS_CLANG})
set(CMAKE_CXX_COMPILER_TARGET ${VELK_MACOS_ARCH}-apple-macos${VELK_MACOS_VERSION})

# No C runtime and no SDK: the compiler checks build a static library, and
# nothing is ever linked by the compiler driver.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT "")
