# Reliability suites, through the reference host against the module that
# VELK_MODULE names (this build's by default):
#   fault_injection_test: every combination of missing host services;
#   concurrency_test: first calls of all six methods from 16 threads at once,
#     the test that the tsan preset runs under ThreadSanitizer.
foreach(name fault_injection_test concurrency_test)
  velk_add_test_binary(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
                       LINK velk_refhost GTest::gtest_main MODULE VELK_DEFAULT_MODULE)
endforeach()
find_package(Threads REQUIRED)
target_link_libraries(concurrency_test PRIVATE Threads::Threads)
# The host entry cache, raced on its own as well as inside the module.
target_sources(concurrency_test PRIVATE ${PROJECT_SOURCE_DIR}/plugin/host_cache.cpp)

gtest_discover_tests(fault_injection_test TEST_PREFIX faults. DISCOVERY_TIMEOUT 60)
gtest_discover_tests(concurrency_test TEST_PREFIX concurrency. DISCOVERY_TIMEOUT 60)
