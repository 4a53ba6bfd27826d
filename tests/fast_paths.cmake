# Every implementation of the codecs that this processor runs, from the list
# in codecs/implementations.h, against the plain passes and the case tables
# (see fast_path_test.cpp); on AArch64 builds these exercise NEON.
add_executable(fast_path_test ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_test.cpp)
target_link_libraries(fast_path_test PRIVATE velk_codecs GTest::gtest_main)
target_compile_options(fast_path_test PRIVATE ${VELK_WARNINGS} -Wno-conversion)
gtest_discover_tests(fast_path_test DISCOVERY_TIMEOUT 60)
