# The reference host (velk_refhost): host strings, resolver, entries, module
# loading. Native builds load Windows DLLs of the module too, under the
# Unicorn CPU emulator: its header (Debian's libunicorn-dev) at build time,
# its library (libunicorn2) loaded at run time when a DLL is run, so that
# nothing built here needs Unicorn to run a native module. The native
# build's tests need it (cmake/windows_dlls.cmake says so when it is
# missing). A cross build loads native modules only: the Windows DLLs are
# tested by the native build.
add_library(velk_refhost STATIC
            ${PROJECT_SOURCE_DIR}/tools/reference_host/reference_host.cpp
            ${PROJECT_SOURCE_DIR}/tools/images/native_module.cpp
            ${PROJECT_SOURCE_DIR}/tools/images/module_loader.cpp
            ${PROJECT_SOURCE_DIR}/tools/images/pe_image.cpp
            ${PROJECT_SOURCE_DIR}/tools/images/elf_image.cpp
            ${PROJECT_SOURCE_DIR}/tools/images/macho_image.cpp)
target_include_directories(velk_refhost PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(velk_refhost PRIVATE ${VELK_TOOL_WARNINGS})
target_link_libraries(velk_refhost PUBLIC ${CMAKE_DL_LIBS})

set(VELK_HAVE_EMULATOR OFF)
if(NOT CMAKE_CROSSCOMPILING)
  find_path(VELK_UNICORN_INCLUDE_DIR unicorn/unicorn.h)
  if(VELK_UNICORN_INCLUDE_DIR)
    set(VELK_HAVE_EMULATOR ON)
    target_sources(velk_refhost PRIVATE
                   ${PROJECT_SOURCE_DIR}/tools/images/emulated_module.cpp
                   ${PROJECT_SOURCE_DIR}/tools/images/unicorn_library.cpp)
    target_include_directories(velk_refhost SYSTEM PRIVATE ${VELK_UNICORN_INCLUDE_DIR})
  else()
    velk_package_of(package unicorn/unicorn.h)
    message(STATUS "Unicorn not found (apt-get install ${package}): this velkhost runs "
                   "native modules only")
  endif()
endif()
target_compile_definitions(velk_refhost PUBLIC VELK_HAVE_EMULATOR=$<BOOL:${VELK_HAVE_EMULATOR}>)

# CLI11, header-only, for velkhost's command line. Its headers sit in
# /usr/include/CLI; a link to that one folder serves cross builds too,
# without putting the build machine's /usr/include on their path.
velk_require_header(VELK_CLI11_DIR CLI/CLI.hpp "velkhost's command line"
                    PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
set(VELK_CLI11_LINK ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${VELK_CLI11_LINK})
file(REMOVE ${VELK_CLI11_LINK}/CLI)
file(CREATE_LINK ${VELK_CLI11_DIR}/CLI ${VELK_CLI11_LINK}/CLI SYMBOLIC)
add_library(velk_cli11 INTERFACE)
target_include_directories(velk_cli11 SYSTEM INTERFACE ${VELK_CLI11_LINK})
