# What users touch: velkhost on each build of the module, its error paths
# (bad command lines, and modules that break the rules: native ones built
# here from broken/bad_module.cpp, Windows ones patched from the
# real DLLs by make_bad_dll), and the release archives, unpacked and run.
#
# A cross build runs velkhost and its scripts' commands under its emulator.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " VELK_RUNNER)
set(VELK_VELKHOST_COMMAND "${VELK_RUNNER} $<TARGET_FILE:velkhost>")

set(VELK_BAD_MODULES kNoEntry kMainCrashes kMainLoops kNoMethods kMethodCrashes kForeignHandle
                     kKeepsLock)
set(VELK_BAD_MODULE_DIR ${CMAKE_CURRENT_BINARY_DIR}/bad_modules)
foreach(fault ${VELK_BAD_MODULES})
  add_library(bad_module_${fault} MODULE ${CMAKE_CURRENT_LIST_DIR}/broken/bad_module.cpp)
  set_target_properties(bad_module_${fault} PROPERTIES PREFIX "" OUTPUT_NAME ${fault}
                        LIBRARY_OUTPUT_DIRECTORY ${VELK_BAD_MODULE_DIR}
                        CXX_VISIBILITY_PRESET hidden)
  target_include_directories(bad_module_${fault} PRIVATE ${PROJECT_SOURCE_DIR})
  # They break the rules on purpose: a sanitizer would report that before
  # velkhost could.
  target_compile_options(bad_module_${fault} PRIVATE ${VELK_WARNINGS}
                         $<$<BOOL:${VELK_SANITIZED}>:-fno-sanitize=all>)
  target_compile_definitions(bad_module_${fault} PRIVATE VELK_BAD=${fault}
                             $<$<STREQUAL:${fault},kNoEntry>:VELK_BAD_NO_ENTRY>)
endforeach()
velk_add_test_binary(make_bad_dll SOURCES ${CMAKE_CURRENT_LIST_DIR}/broken/make_bad_dll.cpp
                     LINK velk_refhost KEEP_CONVERSION_WARNINGS)

add_test(NAME velkhost COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_test.sh ${VELK_VELKHOST_COMMAND}
                               $<TARGET_FILE:velkcodecs>)
set(VELK_ERRORS_DLLS "")
if(VELK_HAVE_EMULATOR)
  foreach(machine arm64 x64)
    string(TOUPPER ${machine} upper)
    add_test(NAME velkhost.${machine}dll
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_test.sh ${VELK_VELKHOST_COMMAND}
                     ${VELK_WINDOWS_${upper}_DLL})
    list(APPEND VELK_ERRORS_DLLS ${VELK_WINDOWS_${upper}_DLL})
  endforeach()
  # velkhost with the emulator's library out of reach: the native module runs.
  add_test(NAME velkhost.without_emulator
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_without_emulator_test.sh
                   $<TARGET_FILE:velkhost> $<TARGET_FILE:velkcodecs> -- ${VELK_WINDOWS_X64_DLL})
  set_tests_properties(velkhost.without_emulator PROPERTIES SKIP_RETURN_CODE 77)
endif()
add_test(NAME velkhost.errors
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_errors_test.sh ${VELK_VELKHOST_COMMAND}
                 $<TARGET_FILE:velkcodecs> ${VELK_BAD_MODULE_DIR}
                 "${VELK_RUNNER} $<TARGET_FILE:make_bad_dll>" ${VELK_ERRORS_DLLS})

# This build installed into a DESTDIR, and moved: velkhost runs the
# installed module when none is named.
add_test(NAME install COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_COMMAND}
                              ${CMAKE_BINARY_DIR} ${VELK_RUNNER})

# Each archive that this build's package step makes, its own and its
# sub-builds', unpacked; velkhost runs the module inside it (a Linux
# archive's own velkhost, the Windows DLLs under this build's emulator). The
# test "package" runs that step first.
if(VELK_ARCHIVE)
  add_test(NAME package COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
  set_tests_properties(package PROPERTIES FIXTURES_SETUP release_archives)
  set(archives "${VELK_PACKAGE_TARGET}|${VELK_ARCHIVE_FILE}|bundled")
  if(VELK_HAVE_EMULATOR)
    get_property(sub_archives GLOBAL PROPERTY VELK_SUB_BUILD_ARCHIVES)
    list(APPEND archives ${sub_archives})
  endif()
  foreach(row ${archives})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 target)
    list(GET row 1 archive)
    list(GET row 2 host)
    add_test(NAME archive.${target}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/archive_test.sh ${CMAKE_COMMAND} ${archive} ${host}
                     ${VELK_RUNNER})
    set_tests_properties(archive.${target} PROPERTIES FIXTURES_REQUIRED release_archives)
  endforeach()
  # The Linux archive's own velkhost and module where the emulator cannot be
  # loaded (natively built trees only: the namespaces run this machine's code).
  if(VELK_HAVE_EMULATOR AND NOT CMAKE_CROSSCOMPILING AND VELK_PACKAGE_FORMAT STREQUAL "tar.gz")
    add_test(NAME archive.${VELK_PACKAGE_TARGET}.without_emulator
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_without_emulator_test.sh --archive
                     ${VELK_ARCHIVE_FILE} -- ${VELK_WINDOWS_X64_DLL})
    set_tests_properties(archive.${VELK_PACKAGE_TARGET}.without_emulator PROPERTIES
                         FIXTURES_REQUIRED release_archives SKIP_RETURN_CODE 77)
  endif()
endif()

# The header test checks the DLLs' version against this build's.
target_compile_definitions(dll_header_test PRIVATE VELK_VERSION="${VELK_VERSION}")

# velkhost on hostile files: copies of this machine's modules, each with one
# thing damaged or made to ask too much (make_hostile_files.cpp says what),
# made when the test runs, and inputs too large or endless; and the image
# readers' refusals one by one.
if(VELK_HAVE_EMULATOR AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  velk_add_test_binary(make_hostile_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/make_hostile_files.cpp
                       LINK velk_refhost)
  set(arm64_dylib "")
  foreach(row ${VELK_MACOS_SLICES})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 1 arch)
    list(GET row 3 dylib)
    if(arch STREQUAL "arm64")
      set(arm64_dylib ${dylib})
    endif()
  endforeach()
  # Each refusal of the readers, one change to a built module at a time.
  velk_add_test_binary(image_readers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_readers_test.cpp
                       LINK velk_refhost GTest::gtest_main MODULE VELK_TEST_SO)
  target_include_directories(image_readers_test SYSTEM PRIVATE ${VELK_UNICORN_INCLUDE_DIR})
  target_compile_definitions(image_readers_test PRIVATE VELK_TEST_ARM64_DYLIB="${arm64_dylib}")
  gtest_discover_tests(image_readers_test TEST_PREFIX image_readers. DISCOVERY_TIMEOUT 60)
  add_test(NAME velkhost.hostile
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/velkhost_hostile_test.sh $<TARGET_FILE:velkhost>
                   "$<TARGET_FILE:make_hostile_files> $<TARGET_FILE:velkcodecs> ${VELK_WINDOWS_X64_DLL} ${arm64_dylib}")
endif()
