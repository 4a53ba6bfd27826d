# Native builds of the host-shim faults that variants.cmake runs "native"
# (tests/broken/host_shim.cpp): the module's sources with a shim in front of
# the resolver that changes one host call, and broken_module_test, which
# loads each into the reference host and expects the one check named for
# its fault to fail. Where the host has the CPU emulator, the test also runs
# the DLLs of both Windows sub-builds that variants.cmake runs "emulated".
include(${CMAKE_CURRENT_LIST_DIR}/variants.cmake)
set(shim_sources ${VELK_MODULE_SOURCES})
list(FILTER shim_sources EXCLUDE REGEX "/plugin/host_cache\\.cpp$")
add_library(velk_native_shim_cache OBJECT ${PROJECT_SOURCE_DIR}/plugin/host_cache.cpp)
target_compile_definitions(velk_native_shim_cache PRIVATE StoreResolver=StoreResolverReal)
set(broken_definitions)
set(broken_targets velk_native_shim_cache)
foreach(row IN LISTS VELK_BROKEN_VARIANTS)
  velk_broken_variant("${row}" native)
  if(NOT broken_runs)
    continue()
  endif()
  set(variant ${broken_variant})
  set(fault ${broken_made})
  add_library(velkcodecs_broken_${variant} MODULE ${shim_sources}
                                                  ${PROJECT_SOURCE_DIR}/tests/broken/host_shim.cpp
                                                  $<TARGET_OBJECTS:velk_native_shim_cache>)
  set_target_properties(velkcodecs_broken_${variant} PROPERTIES
                        PREFIX "" OUTPUT_NAME velkcodecs-broken-${variant})
  target_compile_definitions(velkcodecs_broken_${variant} PRIVATE VELK_BROKEN_FAULT=${fault})
  list(APPEND broken_targets velkcodecs_broken_${variant})
  list(APPEND broken_definitions
       "VELK_BROKEN_MODULE_${fault}=\"$<TARGET_FILE:velkcodecs_broken_${variant}>\"")
endforeach()
foreach(target IN LISTS broken_targets)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VELK_WARNINGS} -fno-exceptions -fno-rtti -fPIC)
endforeach()

velk_add_test_binary(broken_module_test SOURCES broken_module_test.cpp
                     LINK velk_refhost GTest::gtest_main)
target_compile_definitions(broken_module_test PRIVATE ${broken_definitions})
add_dependencies(broken_module_test ${broken_targets})
if(VELK_HAVE_EMULATOR AND NOT CMAKE_CROSSCOMPILING)
  # VELK_BROKEN_DLLS_<fault>: the fault's DLL of each Windows sub-build.
  foreach(row IN LISTS VELK_BROKEN_VARIANTS)
    velk_broken_variant("${row}" emulated)
    if(NOT broken_runs)
      continue()
    endif()
    set(dlls)
    foreach(machine ARM64 X64)
      get_filename_component(dll_dir ${VELK_WINDOWS_${machine}_DLL} DIRECTORY)
      list(APPEND dlls "\"${dll_dir}/tools/windows_host/velkcodecs-${broken_variant}.dll\"")
    endforeach()
    list(JOIN dlls "," dlls)
    target_compile_definitions(broken_module_test PRIVATE
                               "VELK_BROKEN_DLLS_${broken_made}=${dlls}")
  endforeach()
  add_dependencies(broken_module_test windows-arm64-sub-build windows-x64-sub-build)
endif()
gtest_discover_tests(broken_module_test TEST_PREFIX broken. DISCOVERY_TIMEOUT 60)
