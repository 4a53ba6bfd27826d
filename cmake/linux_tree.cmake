# The tree of a Linux preset (native, linux-aarch64, and the sanitizer,
# fuzz and bench presets): the module as a shared library, the codecs alone,
# and, unless VELK_MODULE_ONLY, the reference host, velkhost, the release
# archive, the tests (with the Windows DLLs and macOS dylibs as sub-builds),
# the benchmarks and the fuzz targets.

# The module as a native shared library: VELKPluginMain is its only export.
# Each function and datum in a section of its own, and the sections that no
# export reaches left out (an implementation built but not listed among them).
add_library(velkcodecs MODULE ${VELK_MODULE_SOURCES})
set_target_properties(velkcodecs PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                            VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(velkcodecs PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(velkcodecs PRIVATE ${VELK_WARNINGS} -fno-exceptions -fno-rtti
                                          -ffunction-sections -fdata-sections)
target_link_options(velkcodecs PRIVATE -Wl,--gc-sections)
if(NOT VELK_SANITIZED)
  target_link_options(velkcodecs PRIVATE -Wl,--no-undefined)
endif()

# The codecs alone, for tests that call the passes directly.
add_library(velk_codecs STATIC ${VELK_CODEC_SOURCES})
target_include_directories(velk_codecs PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(velk_codecs PRIVATE ${VELK_WARNINGS})
# The method table and the frame, for the fuzzers and benchmarks that follow
# its rows (their ways with the host, the byte behind a result).
add_library(velk_plugin STATIC EXCLUDE_FROM_ALL
            ${PROJECT_SOURCE_DIR}/plugin/host_cache.cpp
            ${PROJECT_SOURCE_DIR}/plugin/methods.cpp)
target_link_libraries(velk_plugin PUBLIC velk_codecs)
target_compile_options(velk_plugin PRIVATE ${VELK_WARNINGS})

if(VELK_MODULE_ONLY)
  return()
endif()

# The reference host (velk_refhost), used by every test and tool.
include(cmake/refhost.cmake)

add_executable(velkhost tools/cli_host/velkhost.cpp tools/wine/wine_loader.cpp)
target_link_libraries(velkhost PRIVATE velk_refhost velk_cli11)
target_compile_options(velkhost PRIVATE ${VELK_TOOL_WARNINGS})
target_compile_definitions(velkhost PRIVATE VELK_VERSION="${VELK_VERSION}")

# cmake --install and the release archive of this build's target.
include(cmake/release.cmake)

include(CTest)
if(BUILD_TESTING AND CMAKE_CROSSCOMPILING)
  # No GoogleTest for the target machine is installed: find_package(GTest)
  # builds it from the sources that Debian's googletest ships (they define
  # GTest::gtest and GTest::gtest_main).
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    velk_package_of(package googletest)
    message(FATAL_ERROR "/usr/src/googletest not found (GoogleTest's sources, built for the "
                        "target machine).\nInstall it with: apt-get install ${package}")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  include(FetchContent)
  FetchContent_Declare(GTest SOURCE_DIR /usr/src/googletest SYSTEM OVERRIDE_FIND_PACKAGE)
endif()

# The Windows DLLs and the macOS dylibs whose headers the tests check (and,
# natively, run: emulated, or the x86-64 slice mapped into the test).
if(BUILD_TESTING)
  include(cmake/windows_dlls.cmake)
  if(NOT CMAKE_CROSSCOMPILING)
    include(cmake/macos_dylibs.cmake)
  endif()
endif()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    velk_package_of(package libgtest-dev)
    message(FATAL_ERROR "GoogleTest not found (the unit tests).\n"
                        "Install it with: apt-get install ${package}")
  endif()
  add_subdirectory(tests)
endif()

# The benchmarks (VELK_BENCH) and the fuzz targets (VELK_FUZZ).
add_subdirectory(bench)
add_subdirectory(fuzz)
