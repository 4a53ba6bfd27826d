# The reference host (velk_refhost): host strings, resolver, entries, module
# loading. Where the Unicorn CPU emulator is found (Debian's libunicorn-dev)
# it also loads Windows DLLs of the module and runs them emulated; a cross
# build without it loads native modules only.
add_library(velk_refhost STATIC
            ${PROJECT_SOURCE_DIR}/tools/reference_host/reference_host.cpp
            ${PROJECT_SOURCE_DIR}/tools/reference_host/native_module.cpp
            ${PROJECT_SOURCE_DIR}/tools/reference_host/module_loader.cpp
            ${PROJECT_SOURCE_DIR}/tools/reference_host/pe_image.cpp)
target_include_directories(velk_refhost PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(velk_refhost PRIVATE ${VELK_WARNINGS} -Wno-conversion)
target_link_libraries(velk_refhost PUBLIC ${CMAKE_DL_LIBS})

find_path(VELK_UNICORN_INCLUDE_DIR unicorn/unicorn.h)
find_library(VELK_UNICORN_LIBRARY unicorn)
if(VELK_UNICORN_INCLUDE_DIR AND VELK_UNICORN_LIBRARY)
  set(VELK_HAVE_EMULATOR ON)
  target_sources(velk_refhost PRIVATE
                 ${PROJECT_SOURCE_DIR}/tools/reference_host/emulated_module.cpp)
  target_include_directories(velk_refhost SYSTEM PRIVATE ${VELK_UNICORN_INCLUDE_DIR})
  target_link_libraries(velk_refhost PUBLIC ${VELK_UNICORN_LIBRARY})
else()
  set(VELK_HAVE_EMULATOR OFF)
  message(STATUS "Unicorn not found: the reference host runs native modules only")
endif()
target_compile_definitions(velk_refhost PRIVATE VELK_HAVE_EMULATOR=$<BOOL:${VELK_HAVE_EMULATOR}>)
