# The same bytes from any clean build, whatever folder it runs in: no build
# time and no path of the build machine in a file that ships.
#
# GCC and clang: -ffile-prefix-map writes the source folder and the build
# folder as "." in the debug information and in __FILE__ (the build folder's
# rule last, since it may lie inside the source folder). Every build type
# compiles with -g, Release and MinSizeRel too: the package step strips the
# shipped binaries and packs their debug information beside them, and -g
# changes no instruction, only the sections that the strip removes (and the
# build ID, a hash of the whole file, which stays the same from build to
# build).
#
# clang-cl 14 records its whole command line in each object's CodeView build
# record (LF_BUILDINFO), and no switch of that version leaves it out, so a
# prefix map cannot reach it: the compiler is given no absolute path at all.
# cmake/relative_paths.sh, the compiler launcher, rewrites the source folder
# in every argument as "source", a link in the build folder to the source
# folder, and the debug records name "." as the compiler's folder; so every
# build records the same relative paths. /Brepro writes a hash of the
# contents where objects and the DLL would hold the time; lld-link names each
# object in the PDB relative to /PDBSOURCEPATH, and the DLL names its PDB by
# file name alone (/PDBALTPATH). The PDB's identity (GUID), which the DLL
# carries, is a hash of the PDB, so the DLL is reproducible only because the
# PDB is.
#
# /DEBUG would turn off the removal of unreferenced and identical functions:
# /OPT:REF and /OPT:ICF keep it on.
if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  set(VELK_SOURCE_LINK ${CMAKE_BINARY_DIR}/source)
  file(REMOVE ${VELK_SOURCE_LINK})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${VELK_SOURCE_LINK} SYMBOLIC)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/relative_paths.sh
                                  ${PROJECT_SOURCE_DIR} source)
  set(VELK_REPRODUCIBLE_COMPILE /Z7 /Brepro /clang:-fdebug-compilation-dir=.
                                /clang:-fcoverage-compilation-dir=.)
  set(VELK_REPRODUCIBLE_LINK /DEBUG /OPT:REF /OPT:ICF /Brepro /PDBALTPATH:%_PDB% /PDBSOURCEPATH:.)
else()
  add_compile_options(-g -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  set(VELK_REPRODUCIBLE_COMPILE "")
  set(VELK_REPRODUCIBLE_LINK "")
endif()
