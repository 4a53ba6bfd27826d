# The universal macOS dylib, in a build of the macos-universal preset: each
# slice (cmake/macos_slices.cmake) as a sub-build of its own preset in this
# build's folder (cmake/sub_builds.cmake, BINARY_DIR/macos-arm64 and
# BINARY_DIR/macos-x64), then joined by llvm-lipo: velkcodecs.dylib from the
# stripped slices, and velkcodecs.dylib.dSYM, whose DWARF file joins the
# slices' (a debugger picks the slice of the dylib it debugs by its LC_UUID).
# The package step packs both (cmake/release.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/sub_builds.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/macos_slices.cmake)
velk_require_program(VELK_LLVM_LIPO "to join the macOS slices into one universal file"
                     llvm-lipo-16)

set(dwarf Contents/Resources/DWARF/velkcodecs.dylib)
set(slice_dylibs "")
set(slice_dwarfs "")
set(slice_builds "")
foreach(row ${VELK_MACOS_SLICES})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 preset)
  velk_sub_build(${preset} OUTPUT velkcodecs.dylib)
  set(dir ${VELK_SUB_BUILD_DIR_${preset}})
  list(APPEND slice_dylibs ${dir}/velkcodecs.dylib)
  list(APPEND slice_dwarfs ${dir}/velkcodecs.dylib.dSYM/${dwarf})
  list(APPEND slice_builds ${preset}-sub-build)
  set(plist ${dir}/velkcodecs.dylib.dSYM/Contents/Info.plist)
endforeach()

set(VELK_MACOS_UNIVERSAL_DYLIB ${CMAKE_BINARY_DIR}/velkcodecs.dylib)
set(VELK_MACOS_UNIVERSAL_DSYM ${CMAKE_BINARY_DIR}/velkcodecs.dylib.dSYM)
add_custom_command(OUTPUT ${VELK_MACOS_UNIVERSAL_DYLIB} ${VELK_MACOS_UNIVERSAL_DSYM}/${dwarf}
                   COMMAND ${VELK_LLVM_LIPO} -create ${slice_dylibs} -output
                           ${VELK_MACOS_UNIVERSAL_DYLIB}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELK_MACOS_UNIVERSAL_DSYM}
                   COMMAND ${CMAKE_COMMAND} -E make_directory
                           ${VELK_MACOS_UNIVERSAL_DSYM}/Contents/Resources/DWARF
                   # Info.plist names the bundle alone, the same in every slice.
                   COMMAND ${CMAKE_COMMAND} -E copy ${plist} ${VELK_MACOS_UNIVERSAL_DSYM}/Contents
                   COMMAND ${VELK_LLVM_LIPO} -create ${slice_dwarfs} -output
                           ${VELK_MACOS_UNIVERSAL_DSYM}/${dwarf}
                   DEPENDS ${slice_builds} ${slice_dylibs}
                   COMMENT "Joining the macOS slices into velkcodecs.dylib and its dSYM"
                   VERBATIM)
add_custom_target(velkcodecs ALL DEPENDS ${VELK_MACOS_UNIVERSAL_DYLIB})

include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
