# Every implementation of the codecs that this processor runs, from the list
# in codecs/implementations.h, and the portable builds of its implementations, against
# the plain passes and the case tables (see fast_path_test.cpp); on AArch64
# builds these exercise NEON.
include(${CMAKE_CURRENT_SOURCE_DIR}/portable_implementations.cmake)
velk_add_test_binary(fast_path_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_test.cpp
                     LINK velk_portable_implementations GTest::gtest_main)
# A pass that never returns (a wrapped count) fails by the timeout.
gtest_discover_tests(fast_path_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)

# Which record runs: the feature rule over recorded CPUID and XGETBV answers,
# and the choice on this processor.
velk_add_test_binary(cpu_features_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cpu_features_test.cpp
                     LINK velk_codecs GTest::gtest_main KEEP_CONVERSION_WARNINGS)
gtest_discover_tests(cpu_features_test DISCOVERY_TIMEOUT 60)

# Each x86-64 implementation's code uses what its needs allow and builds no vector a
# byte at a time, in this build and in the x64 DLL's, and the module carries
# the AVX-512 implementation's 512-bit code from its object alone.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_test(NAME instruction_sets.native
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/instruction_sets_test.sh
                   ${PROJECT_BINARY_DIR}/CMakeFiles/velk_codecs.dir $<TARGET_FILE:velkcodecs>)
  add_test(NAME byte_inserts.native
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/byte_inserts_test.sh
                   ${PROJECT_BINARY_DIR}/CMakeFiles/velk_codecs.dir)
endif()
