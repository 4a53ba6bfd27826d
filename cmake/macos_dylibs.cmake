# The two macOS slices as sub-builds of a build with tests, as the Windows
# DLLs are (cmake/windows_dlls.cmake): each configured and built by its own
# preset (macos-arm64, macos-x64, cmake/presets/macos.json) into the folder
# that preset names; then the universal file of both, joined by llvm-lipo,
# and its release archive, both in this build's macos-universal folder.
#
# The slices are the macos-* presets: their architecture and minimum macOS
# version are read from that file, the one place they are written.
# VELK_MACOS_SLICES lists "preset|arch|version|dylib" rows for the tests,
# VELK_MACOS_UNIVERSAL_DYLIB names the universal file and
# VELK_MACOS_ARCHIVE its archive.
include(ExternalProject)

velk_require_program(VELK_LD64_LLD_FOR_DYLIBS lld-16 "to link the macOS dylibs" ld64.lld-16)
velk_require_program(VELK_LLVM_LIPO llvm-16 "to join the macOS slices into one universal file"
                     llvm-lipo-16)

file(READ ${PROJECT_SOURCE_DIR}/cmake/presets/macos.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
set(VELK_MACOS_SLICES "")
set(slice_files "")
set(slice_builds "")
foreach(i RANGE ${last})
  string(JSON preset GET "${presets}" configurePresets ${i} name)
  string(JSON arch GET "${presets}" configurePresets ${i} cacheVariables VELK_MACOS_ARCH)
  string(JSON version GET "${presets}" configurePresets ${i} cacheVariables VELK_MACOS_VERSION)
  set(dir ${PROJECT_SOURCE_DIR}/build/${preset})
  ExternalProject_Add(${preset}-dylib
                      SOURCE_DIR ${PROJECT_SOURCE_DIR}
                      BUILD_IN_SOURCE TRUE
                      CONFIGURE_COMMAND ""
                      BUILD_COMMAND ${CMAKE_COMMAND} -DVELK_PRESET=${preset} -DVELK_BINARY_DIR=${dir}
                                    -P ${PROJECT_SOURCE_DIR}/cmake/build_preset.cmake
                      INSTALL_COMMAND ""
                      BUILD_ALWAYS TRUE
                      BUILD_BYPRODUCTS ${dir}/velkcodecs.dylib ${dir}/velkcodecs-import.dylib
                      USES_TERMINAL_BUILD TRUE)
  list(APPEND VELK_MACOS_SLICES "${preset}|${arch}|${version}|${dir}/velkcodecs.dylib")
  list(APPEND slice_files ${dir}/velkcodecs.dylib)
  list(APPEND slice_builds ${preset}-dylib)
endforeach()

set(universal_dir ${CMAKE_BINARY_DIR}/macos-universal)
set(VELK_MACOS_UNIVERSAL_DYLIB ${universal_dir}/velkcodecs.dylib)
add_custom_command(OUTPUT ${VELK_MACOS_UNIVERSAL_DYLIB}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${universal_dir}
                   COMMAND ${VELK_LLVM_LIPO} -create ${slice_files} -output
                           ${VELK_MACOS_UNIVERSAL_DYLIB}
                   DEPENDS ${slice_builds} ${slice_files}
                   COMMENT "Joining the macOS slices into the universal velkcodecs.dylib"
                   VERBATIM)
add_custom_target(macos-universal ALL DEPENDS ${VELK_MACOS_UNIVERSAL_DYLIB})

# The release archive of the universal file, in the layout of the others.
# A tar.gz, as the Linux archives: the files are for programmers at a
# terminal, where tar is always at hand, and it keeps the files' modes.
function(velk_macos_archive)
  set(VELK_PACKAGE_MACHINE "macOS (universal: Apple silicon and Intel)")
  set(VELK_MODULE_FILE velkcodecs.dylib)
  set(VELK_PACKAGE_INSTALL_NOTES
      "
On macOS, an application that ships the module keeps it inside its bundle,
in the folder under `Contents/` where the host runtime looks for plug-ins
(its documentation names it). The dylib holds two slices, arm64 from macOS 11 and
x86-64 from macOS 10.15; the system loads the one for the Mac it runs on.
It links no library, not even libSystem, and the arm64 slice carries the
ad-hoc signature that Apple silicon requires. Its install name is
`@rpath/velkcodecs.dylib`, which matters only to a program that links it
rather than loading it as a plug-in.

A file downloaded with a web browser carries the `com.apple.quarantine`
attribute, and macOS then refuses to load the dylib until it is approved
(\"cannot be opened because the developer cannot be verified\"); files unpacked
from a downloaded archive, by Finder or by `tar`, inherit it. Once you have
checked the sums (`shasum -a 256 -c SHA256SUMS` on macOS), remove it:

    xattr -d com.apple.quarantine velkcodecs.dylib

An archive fetched with `curl` carries no such attribute.")
  set(VELK_PACKAGE_TRY "velkhost from the Linux x86-64 archive runs either slice: the x86-64 one
natively, the arm64 one under its CPU emulator (it needs Debian's libunicorn2):

    printf 'hello' | velkhost velkcodecs.dylib EncodeBase64        # aGVsbG8=
    velkhost velkcodecs.dylib --list                               # the six declarations")
  set(name velkcodecs-${VELK_VERSION}-macos-universal)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package_readme.md.in
                 ${universal_dir}/package-docs/README.md @ONLY)
  set(docs ${universal_dir}/package-docs/README.md ${PROJECT_SOURCE_DIR}/LICENSE
           ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set(archive ${universal_dir}/${name}.tar.gz)
  set(files ${VELK_MACOS_UNIVERSAL_DYLIB} ${docs})
  add_custom_command(
    OUTPUT ${archive} ${archive}.sha256
    COMMAND ${CMAKE_COMMAND} -DVELK_NAME=${name} -DVELK_FORMAT=tar.gz -DVELK_OUT=${universal_dir}
            "-DVELK_FILES=$<JOIN:${files},|>" -P ${PROJECT_SOURCE_DIR}/cmake/make_archive.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/make_archive.cmake
    COMMENT "Packing ${name}.tar.gz"
    VERBATIM)
  add_custom_target(macos-archive ALL DEPENDS ${archive})
  set(VELK_MACOS_ARCHIVE ${archive} PARENT_SCOPE)
endfunction()
if(VELK_ARCHIVE)
  velk_macos_archive()
endif()
