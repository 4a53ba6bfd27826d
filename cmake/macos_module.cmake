# One slice of the macOS dylib, in a build of the macos-arm64 or macos-x64
# preset (cmake/macos-clang.cmake): freestanding exactly as the Windows DLLs
# are, and linked by ld64.lld with no library at all, so that the dylib loads
# nothing, not even libSystem.
#
# - Objects: no C runtime or C++ library headers (the module includes only
#   the compiler's own), no exceptions, RTTI or stack protector (its guard
#   would be an import), and only the export visible.
# - Link: one exported symbol, _VELKPluginMain; install name
#   @rpath/velkcodecs.dylib; the minimum macOS version as the build version.
#   ld64.lld writes rebase information (not chained fixups) for these
#   versions and signs the arm64 slice ad hoc by itself, as Apple silicon
#   requires of every library it maps.
# - velkcodecs-import.dylib: the same objects linked against a stub of
#   libSystem, a broken dylib that the tests must refuse.
add_library(velkcodecs_objects OBJECT ${VELK_MODULE_SOURCES})
target_include_directories(velkcodecs_objects PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(velkcodecs_objects PRIVATE ${VELK_WARNINGS} -ffreestanding -nostdinc++
                       -nostdlibinc -fno-exceptions -fno-rtti -fno-stack-protector
                       -fvisibility=hidden -fvisibility-inlines-hidden)

set(VELK_DYLIB ${CMAKE_BINARY_DIR}/velkcodecs.dylib)
set(exports ${CMAKE_BINARY_DIR}/exports.txt)
file(WRITE ${exports} "_VELKPluginMain\n")
set(link ${VELK_LD64_LLD} -dylib -arch ${VELK_MACOS_ARCH} -platform_version macos
         ${VELK_MACOS_VERSION} ${VELK_MACOS_VERSION} -install_name @rpath/velkcodecs.dylib
         -current_version ${PROJECT_VERSION} -compatibility_version ${PROJECT_VERSION_MAJOR}.0
         -exported_symbols_list ${exports} -fatal_warnings)
add_custom_command(OUTPUT ${VELK_DYLIB}
                   COMMAND ${link} -o ${VELK_DYLIB} $<TARGET_OBJECTS:velkcodecs_objects>
                   DEPENDS $<TARGET_OBJECTS:velkcodecs_objects> ${exports}
                   COMMENT "Linking velkcodecs.dylib (${VELK_MACOS_ARCH})"
                   COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(velkcodecs ALL DEPENDS ${VELK_DYLIB})

# The stub: libSystem's install name and one symbol, in the text form that
# ld64.lld reads in place of a library.
set(stub ${CMAKE_BINARY_DIR}/libSystem-stub.tbd)
file(WRITE ${stub} "--- !tapi-tbd\ntbd-version: 4\ntargets: [ ${VELK_MACOS_ARCH}-macos ]\n"
                   "install-name: '/usr/lib/libSystem.B.dylib'\nexports:\n"
                   "  - targets: [ ${VELK_MACOS_ARCH}-macos ]\n    symbols: [ _memset ]\n...\n")
set(import ${CMAKE_BINARY_DIR}/velkcodecs-import.dylib)
add_custom_command(OUTPUT ${import}
                   COMMAND ${link} -o ${import} $<TARGET_OBJECTS:velkcodecs_objects> ${stub}
                   DEPENDS $<TARGET_OBJECTS:velkcodecs_objects> ${exports} ${stub}
                   COMMENT "Linking velkcodecs-import.dylib (${VELK_MACOS_ARCH}), importing libSystem"
                   COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(velkcodecs_import ALL DEPENDS ${import})
