# The macOS dylibs, tested from the native build (cmake/macos_dylibs.cmake
# builds them): for each slice of VELK_MACOS_SLICES and the universal file,
# the headers; each slice's objects for calls into a library (and, for the
# x86-64 slice, for vectors built a byte at a time); the whole
# module suite and velkhost on each slice (arm64 under the CPU emulator,
# x86-64 mapped into the test process, where its AVX2 implementation runs when the
# processor has it) and velkhost on the universal file; and four broken
# dylibs, each of which must fail the check that should catch it; the Mach-O
# loader's own tests (macho_loader_test). The universal file's archive is
# tested with the others (release.cmake).
if(CMAKE_CROSSCOMPILING OR NOT VELK_MACOS_SLICES)
  return()
endif()

velk_add_test_binary(macho_header_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/macho_header_test.cpp
                     LINK velk_refhost GTest::gtest_main)
target_compile_definitions(macho_header_test PRIVATE VELK_VERSION="${VELK_VERSION}")

velk_add_test_binary(break_dylib SOURCES ${CMAKE_CURRENT_LIST_DIR}/broken/break_dylib.cpp
                     LINK velk_refhost)

set(all_slices "")
foreach(row ${VELK_MACOS_SLICES})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 preset)
  list(GET row 1 arch)
  list(GET row 2 version)
  list(GET row 3 dylib)
  string(REPLACE "macos-" "" machine ${preset})
  list(APPEND all_slices "${arch}:${version}")
  get_filename_component(dir ${dylib} DIRECTORY)

  add_test(NAME macho_header.${preset} COMMAND macho_header_test)
  set_tests_properties(macho_header.${preset} PROPERTIES
                       ENVIRONMENT "VELK_DYLIB=${dylib};VELK_DYLIB_SLICES=${arch}:${version}")
  add_test(NAME freestanding.${preset}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/undefined_symbols_test.sh
                   ${dir}/CMakeFiles/velkcodecs_objects.dir)
  if(arch STREQUAL "x86_64")
    add_test(NAME byte_inserts.${preset}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/byte_inserts_test.sh
                     ${dir}/CMakeFiles/velkcodecs_objects.dir)
    # The slice's 512-bit code from the AVX-512 object alone (its objects'
    # base instruction set has SSE4.1: the image alone is checked).
    add_test(NAME instruction_sets.${preset}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/instruction_sets_test.sh --image ${dylib})
  endif()
  if(arch STREQUAL "arm64" AND NOT VELK_HAVE_EMULATOR)
    continue()
  endif()
  gtest_discover_tests(module_test TEST_PREFIX ${machine}dylib. DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VELK_MODULE=${dylib}")
  add_test(NAME velkhost.${machine}dylib
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_test.sh $<TARGET_FILE:velkhost> ${dylib})

  # The broken dylibs, and the loader's own tests: the arm64 slice is the one
  # with a signature to break.
  if(arch STREQUAL "arm64")
    velk_add_test_binary(macho_loader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/macho_loader_test.cpp
                         LINK velk_refhost GTest::gtest_main)
    gtest_discover_tests(macho_loader_test TEST_PREFIX macho_loader. DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "VELK_DYLIB=${VELK_MACOS_UNIVERSAL_DYLIB}")
    foreach(kind import signature rebase export-name)
      add_test(NAME macos_broken.${kind}
               COMMAND ${CMAKE_CURRENT_LIST_DIR}/macos_broken_dylib_test.sh ${kind} ${dylib}
                       ${dir}/velkcodecs-import.dylib $<TARGET_FILE:break_dylib>
                       $<TARGET_FILE:macho_header_test> $<TARGET_FILE:module_test>
                       $<TARGET_FILE:velkhost> "${arch}:${version}")
    endforeach()
  endif()
endforeach()

list(JOIN all_slices "\\;" all_slices)
add_test(NAME macho_header.macos-universal COMMAND macho_header_test)
set_tests_properties(macho_header.macos-universal PROPERTIES
                     ENVIRONMENT "VELK_DYLIB=${VELK_MACOS_UNIVERSAL_DYLIB};VELK_DYLIB_SLICES=${all_slices}")
add_test(NAME velkhost.universaldylib
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_test.sh $<TARGET_FILE:velkhost>
                 ${VELK_MACOS_UNIVERSAL_DYLIB})

# velkhost with the emulator's library out of reach: the x86-64 slice and
# the universal file run natively, the arm64 slice asks for the emulator.
if(VELK_HAVE_EMULATOR)
  set(native_dylibs ${VELK_MACOS_UNIVERSAL_DYLIB})
  set(emulated_dylibs "")
  foreach(row ${VELK_MACOS_SLICES})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 1 arch)
    list(GET row 3 dylib)
    if(arch STREQUAL "arm64")
      list(APPEND emulated_dylibs ${dylib})
    else()
      list(APPEND native_dylibs ${dylib})
    endif()
  endforeach()
  add_test(NAME velkhost.without_emulator.dylib
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_without_emulator_test.sh
                   $<TARGET_FILE:velkhost> ${native_dylibs} -- ${emulated_dylibs})
  set_tests_properties(velkhost.without_emulator.dylib PROPERTIES SKIP_RETURN_CODE 77)
endif()
