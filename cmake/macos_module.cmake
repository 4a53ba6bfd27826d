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
# - Symbols: the objects carry DWARF (-g), which a Mach-O link leaves in the
#   objects, naming each by a debug map in the linked file. The link writes
#   full/velkcodecs.dylib with that map (object paths relative to this
#   folder: -oso_prefix); dsymutil gathers the DWARF into
#   velkcodecs.dylib.dSYM, which a debugger matches to the dylib by its
#   LC_UUID (a hash of the linked contents); llvm-strip then drops the debug
#   map and the local symbols into velkcodecs.dylib, the file that ships and
#   that the tests run. Only the export stays in its symbol table, its
#   LC_UUID is the dSYM's, and llvm-strip writes the ad-hoc signature anew
#   for the stripped bytes.
# - velkcodecs-import.dylib: the same objects linked against a stub of
#   libSystem, a broken dylib that the tests must refuse.
add_library(velkcodecs_objects OBJECT ${VELK_MODULE_SOURCES})
target_include_directories(velkcodecs_objects PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(velkcodecs_objects PRIVATE ${VELK_WARNINGS} -ffreestanding -nostdinc++
                       -nostdlibinc -fno-exceptions -fno-rtti -fno-stack-protector
                       -fvisibility=hidden -fvisibility-inlines-hidden -g -ffunction-sections
                       -fdata-sections)

set(VELK_DYLIB ${CMAKE_BINARY_DIR}/velkcodecs.dylib)
set(exports ${CMAKE_BINARY_DIR}/exports.txt)
file(WRITE ${exports} "_VELKPluginMain\n")
set(link ${VELK_LD64_LLD} -dylib -arch ${VELK_MACOS_ARCH} -platform_version macos
         ${VELK_MACOS_VERSION} ${VELK_MACOS_VERSION} -install_name @rpath/velkcodecs.dylib
         -current_version ${PROJECT_VERSION} -compatibility_version ${PROJECT_VERSION_MAJOR}.0
         -exported_symbols_list ${exports} -dead_strip -fatal_warnings)
set(full ${CMAKE_BINARY_DIR}/full/velkcodecs.dylib)
set(VELK_DSYM ${CMAKE_BINARY_DIR}/velkcodecs.dylib.dSYM)
add_custom_command(OUTPUT ${full}
                   COMMAND ${link} -oso_prefix . -o ${full} $<TARGET_OBJECTS:velkcodecs_objects>
                   DEPENDS $<TARGET_OBJECTS:velkcodecs_objects> ${exports}
                   WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                   COMMENT "Linking full/velkcodecs.dylib (${VELK_MACOS_ARCH}) with its debug map"
                   COMMAND_EXPAND_LISTS VERBATIM)
# dsymutil makes a folder for its temporary files in TMPDIR (/tmp unless
# set) and leaves it there: it gets one in this build's folder, removed after.
set(dsymutil_tmp ${CMAKE_BINARY_DIR}/dsymutil-tmp)
add_custom_command(OUTPUT ${VELK_DSYM}/Contents/Resources/DWARF/velkcodecs.dylib ${VELK_DYLIB}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELK_DSYM} ${dsymutil_tmp}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${dsymutil_tmp}
                   COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${dsymutil_tmp} ${VELK_DSYMUTIL} ${full}
                           -o ${VELK_DSYM}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${dsymutil_tmp}
                   COMMAND ${VELK_LLVM_STRIP} --strip-debug --discard-all ${full} -o ${VELK_DYLIB}
                   DEPENDS ${full}
                   WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                   COMMENT "velkcodecs.dylib.dSYM and the stripped velkcodecs.dylib (${VELK_MACOS_ARCH})"
                   VERBATIM)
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
