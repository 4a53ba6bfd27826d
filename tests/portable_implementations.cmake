# The implementations that the suites compare (tests/support/portable_implementations.cpp):
# the list, and on x86-64 the list's AVX-512 implementation compiled from its own
# source over SIMDe's portable intrinsics, for the base instruction set. The
# suites that check every implementation (fast_path_test, passes_fuzz) link
# velk_portable_implementations and take their implementations from
# velkpasses::ImplementationsToTest().
include_guard(GLOBAL)
add_library(velk_portable_implementations STATIC ${PROJECT_SOURCE_DIR}/tests/support/portable_implementations.cpp)
target_link_libraries(velk_portable_implementations PUBLIC velk_codecs)
# Its vectors pass in memory, not registers, which GCC warns of.
target_compile_options(velk_portable_implementations PRIVATE ${VELK_TOOL_WARNINGS} -Wno-psabi)
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  return()
endif()

velk_require_header(VELK_SIMDE_DIR simde/x86/avx512.h
                    "the AVX-512 implementation compiled over portable intrinsics")
file(STRINGS ${VELK_SIMDE_DIR}/simde/simde-common.h simde_version
     REGEX "^#define SIMDE_VERSION_(MAJOR|MINOR|MICRO) ")
string(REGEX REPLACE "[^;]*SIMDE_VERSION_[A-Z]+ ([0-9]+)" "\\1" simde_version "${simde_version}")
list(JOIN simde_version "." simde_version)
message(STATUS "SIMDe ${simde_version} in ${VELK_SIMDE_DIR}: the AVX-512 implementation over it")

# The portable forms that portable_intrinsics.h adds, against the
# processor's instructions where it has them.
if(BUILD_TESTING AND TARGET GTest::gtest_main)
  velk_add_test_binary(portable_intrinsics_test
                       SOURCES ${PROJECT_SOURCE_DIR}/tests/portable_intrinsics_test.cpp
                               ${PROJECT_SOURCE_DIR}/tests/masked_bytes_native.cpp
                       LINK GTest::gtest_main)
  target_include_directories(portable_intrinsics_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(portable_intrinsics_test PRIVATE -Wno-psabi)
  gtest_discover_tests(portable_intrinsics_test DISCOVERY_TIMEOUT 60)
endif()
