# The tree of a Windows preset (windows-arm64, windows-x64): the DLL alone,
# its release archive, and the Windows test host with the broken DLLs that
# it must fail.
#
# The deliverable: a DLL with no C runtime, no imports and no entry point,
# with a version resource that Windows shows in the file's properties.
# Freestanding, so that the compiler emits no call into a C library (a
# fill loop as memset, a copy loop as memcpy) that nothing could resolve;
# with the unwind tables (.pdata, .xdata) that freestanding would drop, so
# that the host can still unwind through the module's frames. Each function
# and datum in a section of its own (/O2's /Gy, and /Gw), so that /OPT:REF
# leaves out what no export reaches: an implementation built but not listed.
include(cmake/version_resource.cmake)
add_library(velkcodecs SHARED ${VELK_MODULE_SOURCES} ${VELK_VERSION_RESOURCE})
target_include_directories(velkcodecs PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(velkcodecs PRIVATE $<$<COMPILE_LANGUAGE:CXX>:/W4 $<$<BOOL:${VELK_WERROR}>:/WX>
                                          /GS- /Zl /GR- /EHs-c- /O2 /Gw /clang:-ffreestanding
                                          /clang:-fasynchronous-unwind-tables
                                          ${VELK_REPRODUCIBLE_COMPILE}>)
target_link_options(velkcodecs PRIVATE /NOENTRY /NODEFAULTLIB /MANIFEST:NO
                    /VERSION:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
                    ${VELK_REPRODUCIBLE_LINK})
include(cmake/release.cmake)
# The Windows test host and the broken DLLs that it must fail.
add_subdirectory(tools/windows_host)
