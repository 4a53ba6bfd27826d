# The macOS dylibs as a sub-build of a build with tests, as the Windows DLLs
# are (cmake/windows_dlls.cmake): the macos-universal preset, built in this
# build's folder, BINARY_DIR/macos-universal, which builds each slice in its
# own folder inside it (cmake/macos_universal.cmake). The archive tests run
# the universal file's archive under this tree's velkhost.
#
# VELK_MACOS_SLICES lists "preset|arch|version|dylib" rows for the tests and
# VELK_MACOS_UNIVERSAL_DYLIB names the universal file.
include(${CMAKE_CURRENT_LIST_DIR}/sub_builds.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/macos_slices.cmake)

velk_require_program(VELK_LD64_LLD_FOR_DYLIBS "to link the macOS dylibs" ld64.lld-16)
velk_require_program(VELK_LLVM_LIPO_FOR_DYLIBS
                     "to join the macOS slices, strip them and gather their symbols" llvm-lipo-16)

velk_sub_build(macos-universal FORMAT tar.gz OUTPUT velkcodecs.dylib
               ARCHIVE_HOST $<TARGET_FILE:velkhost>)
set(universal_dir ${VELK_SUB_BUILD_DIR_macos-universal})
set(VELK_MACOS_UNIVERSAL_DYLIB ${universal_dir}/velkcodecs.dylib)
set(rows ${VELK_MACOS_SLICES})
set(VELK_MACOS_SLICES "")
foreach(row ${rows})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 preset)
  list(APPEND VELK_MACOS_SLICES "${row}|${universal_dir}/${preset}/velkcodecs.dylib")
endforeach()
