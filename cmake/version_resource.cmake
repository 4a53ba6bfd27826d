# The DLL's version resource (VERSIONINFO): file and product version, product
# name and description, as Windows shows them in the file's properties.
# llvm-rc compiles it (CMake runs the compiler's preprocessor first); the
# numbers are filled in here. Sets VELK_VERSION_RESOURCE to the .rc file.
# (The toolchain file names llvm-rc as the resource compiler.)
enable_language(RC)

if(VELK_WINDOWS_TARGET MATCHES "^aarch64")
  set(VELK_RESOURCE_MACHINE "Windows on ARM64")
else()
  set(VELK_RESOURCE_MACHINE "Windows x64")
endif()
set(VELK_RESOURCE_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_BINARY_DIR}/velkcodecs.rc @ONLY)
set(VELK_VERSION_RESOURCE ${CMAKE_BINARY_DIR}/velkcodecs.rc)
