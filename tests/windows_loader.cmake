# The shipped Windows DLLs in a real Windows loader: Wine's, set up by
# tools/wine/wine_setup.sh and run by scripts/test_steps/30-windows-loader.sh.
# For each machine (x64 natively, ARM64 under qemu-aarch64) the Windows test
# host (tools/windows_host, built in that machine's Windows preset) runs each
# group of checks on the DLL as its own test; each broken DLL must fail the
# suite by the check named for its fault; and velkhost --loader wine runs a method through it.
#
# Each test runs through tools/wine/wine_test.sh: outside the test
# step, which sets up Wine and starts its servers, it is skipped.
# The suite runs from the native build alone, beside the DLLs' own builds.
if(CMAKE_CROSSCOMPILING OR VELK_SANITIZED)
  return()
endif()

include(${PROJECT_SOURCE_DIR}/tests/broken/variants.cmake)
velk_add_test_binary(velk_break_dll SOURCES ${PROJECT_SOURCE_DIR}/tests/broken/break_dll.cpp
                     LINK velk_refhost)

set(VELK_WINE_TEST ${PROJECT_SOURCE_DIR}/tools/wine/wine_test.sh)
set(VELK_WINE_RUNNER ${PROJECT_SOURCE_DIR}/tools/wine/run_under_wine.sh)
foreach(machine x64 arm64)
  string(TOUPPER ${machine} upper)
  set(dll ${VELK_WINDOWS_${upper}_DLL})
  get_filename_component(dll_dir ${dll} DIRECTORY)
  set(host ${dll_dir}/tools/windows_host/velk_windows_host.exe)
  foreach(group image registration cases edges random relocated)
    add_test(NAME windows_loader.${machine}.${group}
             COMMAND ${VELK_WINE_TEST} ${VELK_WINE_RUNNER} ${machine} ${host} ${dll} ${group})
    set_tests_properties(windows_loader.${machine}.${group} PROPERTIES
                         LABELS windows-loader SKIP_RETURN_CODE 77 TIMEOUT 300
                         FAIL_REGULAR_EXPRESSION "(^|\n)FAIL")
  endforeach()
  # Every broken DLL of tests/broken/variants.cmake that runs under Wine:
  # built beside the DLL, or (patch) made from it by velk_break_dll.
  foreach(row IN LISTS VELK_BROKEN_VARIANTS)
    velk_broken_variant("${row}" wine)
    if(NOT broken_runs)
      continue()
    endif()
    set(kind ${broken_variant})
    if(broken_made STREQUAL "patch")
      set(subject ${dll})
    else()
      set(subject ${dll_dir}/tools/windows_host/velkcodecs-${kind}.dll)
    endif()
    add_test(NAME windows_loader.${machine}.broken.${kind}
             COMMAND ${VELK_WINE_TEST} ${PROJECT_SOURCE_DIR}/tests/broken/check_broken_dll.sh
                     ${machine} ${host} ${kind} ${subject} ${broken_group} "${broken_message}"
                     $<$<STREQUAL:${broken_made},patch>:$<TARGET_FILE:velk_break_dll>>)
    set_tests_properties(windows_loader.${machine}.broken.${kind} PROPERTIES
                         LABELS windows-loader SKIP_RETURN_CODE 77 TIMEOUT 600)
  endforeach()
  add_test(NAME windows_loader.${machine}.velkhost
           COMMAND ${VELK_WINE_TEST} ${CMAKE_CURRENT_SOURCE_DIR}/wine_loader_cli_test.sh
                   $<TARGET_FILE:velkhost> ${dll} ${host} ${VELK_WINE_RUNNER})
  set_tests_properties(windows_loader.${machine}.velkhost PROPERTIES
                       LABELS windows-loader SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
