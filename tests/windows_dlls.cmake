# The shipped Windows DLLs, tested from the native build (a cross build
# builds none: cmake/windows_dlls.cmake): each DLL's headers, its objects
# for calls into a library, and, where the reference host has the CPU
# emulator, the whole module suite run on each DLL emulated (ARM64 and
# x86-64) and the emulator's own tests (velkhost on each DLL: release.cmake).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
foreach(row "arm64|0xAA64" "x64|0x8664")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 machine)
  list(GET row 1 code)
  string(TOUPPER ${machine} upper)
  add_test(NAME dll_header.windows-${machine} COMMAND dll_header_test)
  set_tests_properties(dll_header.windows-${machine} PROPERTIES
                       ENVIRONMENT "VELK_DLL=${VELK_WINDOWS_${upper}_DLL};VELK_DLL_MACHINE=${code}")
endforeach()

# Each DLL's objects, linked with no library at all: every symbol that one
# needs, another defines, so the compiler emitted no C library call.
foreach(machine arm64 x64)
  add_test(NAME freestanding.windows-${machine}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/undefined_symbols_test.sh
                   ${VELK_SUB_BUILD_DIR_windows-${machine}}/CMakeFiles/velkcodecs.dir)
endforeach()
# The x64 DLL's instruction-set objects, as clang-cl built them, within
# their implementations' needs, no vector built a byte at a time, and the DLL's
# 512-bit code from the AVX-512 object alone.
add_test(NAME instruction_sets.windows-x64
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/instruction_sets_test.sh
                 ${VELK_SUB_BUILD_DIR_windows-x64}/CMakeFiles/velkcodecs.dir
                 ${VELK_WINDOWS_X64_DLL})
add_test(NAME byte_inserts.windows-x64
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/byte_inserts_test.sh
                 ${VELK_SUB_BUILD_DIR_windows-x64}/CMakeFiles/velkcodecs.dir)

if(VELK_HAVE_EMULATOR)
  velk_add_test_binary(emulated_module_test SOURCES emulated_module_test.cpp
                       LINK velk_refhost GTest::gtest_main)
  foreach(machine arm64 x64)
    string(TOUPPER ${machine} upper)
    set(dll ${VELK_WINDOWS_${upper}_DLL})
    gtest_discover_tests(module_test TEST_PREFIX ${machine}dll. DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "VELK_MODULE=${dll}")
    gtest_discover_tests(emulated_module_test TEST_PREFIX emulator.${machine}. DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "VELK_DLL=${dll}")
  endforeach()
endif()
