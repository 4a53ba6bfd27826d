# Reliability suites, through the reference host against the module that
# VELK_MODULE names (this build's by default):
#   fault_injection_test: every combination of missing host services;
#   concurrency_test: first calls of all six methods from 16 threads at once,
#     the test that the tsan preset runs under ThreadSanitizer.
foreach(name fault_injection_test concurrency_test)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE velk_refhost GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${VELK_WARNINGS} -Wno-conversion)
  target_compile_definitions(${name} PRIVATE VELK_DEFAULT_MODULE="$<TARGET_FILE:velkcodecs>")
  add_dependencies(${name} velkcodecs)
endforeach()
find_package(Threads REQUIRED)
target_link_libraries(concurrency_test PRIVATE Threads::Threads)

gtest_discover_tests(fault_injection_test TEST_PREFIX faults. DISCOVERY_TIMEOUT 60)
gtest_discover_tests(concurrency_test TEST_PREFIX concurrency. DISCOVERY_TIMEOUT 60)
