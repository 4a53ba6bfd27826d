# cmake --install rules and the package step: this build's release archive
# and its symbols archive.
#
# Installed (Linux): velkhost in BINDIR, which finds the module in
# LIBDIR/velkcodecs by the path between the two (VELK_INSTALLED_MODULE), its
# man page written by help2man from its --help (cmake/man_page.cmake), and
# the documents, with a README of its own that names the installed module.
#
# Each build packs its own target: the Windows presets their DLL
# (velkcodecs-VERSION-windows-arm64.zip, -windows-x64.zip), the native and
# linux-aarch64 presets the shared library with velkhost beside it
# (velkcodecs-VERSION-linux-x86_64.tar.gz, -linux-aarch64.tar.gz), the
# macos-universal preset the universal dylib
# (velkcodecs-VERSION-macos-universal.tar.gz). An archive holds one folder of
# the same name: the module, README.md for programmers in the host language,
# LICENSE, CHANGELOG.md and SHA256SUMS of those files. Its binaries are
# stripped; their debug information is in the symbols archive beside it
# (VELK_PACKAGE_NAME-symbols): the DLL's PDB; a .debug file for each Linux
# binary, which the stripped one names by a GNU debug link (and both by
# their build ID); the dylib's velkcodecs.dylib.dSYM, whose DWARF file has a
# slice for each of the dylib's, matched by its LC_UUID. ARCHIVE.sha256
# beside each archive gives its sum.
#
# `cmake --build DIR --target package` makes them, with
# cmake/make_archive.cmake; a native build with sub-builds packs theirs too
# (cmake/sub_builds.cmake). The release (scripts/build.sh) and the archive
# tests use that target. It is the one script rather than CPack: CPack's
# archives carry each file's build time and owner and a time in their gzip
# header, so two builds would differ; the script fixes times, owners, modes
# and the order of entries. VELK_ARCHIVE (off in the sanitizer and benchmark
# presets) leaves the target out.
include(GNUInstallDirs)
option(VELK_ARCHIVE "Offer the package target: this build's release archives" ON)

set(VELK_PACKAGE_PROGRAMS "")
set(VELK_PACKAGE_SYMBOLS "")
set(VELK_PACKAGE_MODULE $<TARGET_FILE:velkcodecs>)
set(objcopy "")
# The README's Installing section: where the module goes, which host
# process it serves, how to check the sums.
set(VELK_PACKAGE_WHERE "Copy `@VELK_MODULE_FILE@` to where your host runtime looks for plug-in
modules (the plug-ins folder that its documentation names), or give its path
to the host's module loader.")
set(VELK_PACKAGE_SUMS "`SHA256SUMS` holds the sums of the files here: `sha256sum -c SHA256SUMS`.")
if(VELK_MACOS_UNIVERSAL)
  # Stripped and its dSYM made by cmake/macos_universal.cmake.
  set(VELK_PACKAGE_TARGET macos-universal)
  set(VELK_PACKAGE_MACHINE "macOS (universal: Apple silicon and Intel)")
  set(VELK_PACKAGE_FORMAT tar.gz)
  set(VELK_MODULE_FILE velkcodecs.dylib)
  set(VELK_DOC_DESTINATION .)
  set(VELK_PACKAGE_MODULE ${VELK_MACOS_UNIVERSAL_DYLIB})
  set(VELK_PACKAGE_SYMBOLS ${VELK_MACOS_UNIVERSAL_DSYM})
  install(FILES ${VELK_MACOS_UNIVERSAL_DYLIB} DESTINATION .)
  set(VELK_PACKAGE_MATCH "the dylib holds an arm64 slice and an x86-64 slice,
and the system loads the one of the host process: a host that runs under
Rosetta on a Mac with Apple silicon gets the x86-64 slice.")
  set(VELK_PACKAGE_SUMS "`SHA256SUMS` holds the sums of the files here: `shasum -a 256 -c SHA256SUMS`.")
  # A tar.gz, as the Linux archives: the files are for programmers at a
  # terminal, where tar is always at hand, and it keeps the files' modes.
  set(VELK_PACKAGE_INSTALL_NOTES
      "
On macOS, an application that ships the module keeps it inside its bundle,
in the folder under `Contents/` where the host runtime looks for plug-ins
(its documentation names it). The dylib holds two slices, arm64 from macOS 11 and
x86-64 from macOS 10.15; the system loads the one for the Mac it runs on.
It links no library, not even libSystem, and the arm64 slice carries the
ad-hoc signature that Apple silicon requires. Its install name is
`@rpath/velkcodecs.dylib`, which matters only to a program that links it
rather than loading it as a plug-in. Its debug information is the
`velkcodecs.dylib.dSYM` of the symbols archive beside this one: put it beside
the dylib and a debugger or crash report finds it by the dylib's UUID.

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
elseif(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  if(VELK_WINDOWS_TARGET MATCHES "^aarch64")
    set(VELK_PACKAGE_TARGET windows-arm64)
    set(VELK_PACKAGE_MACHINE "Windows on ARM64")
    set(VELK_PACKAGE_MATCH "this DLL is for ARM64 host processes. An x64 host
program, which Windows on ARM64 runs under emulation, loads only the x64 DLL,
from velkcodecs-${VELK_VERSION}-windows-x64.zip; a 32-bit host loads neither.")
  else()
    set(VELK_PACKAGE_TARGET windows-x64)
    set(VELK_PACKAGE_MACHINE "Windows x64")
    set(VELK_PACKAGE_MATCH "this DLL is for x64 host processes, on x64 Windows
and on Windows on ARM64, which runs them under emulation. A native ARM64 host
loads only the ARM64 DLL, from velkcodecs-${VELK_VERSION}-windows-arm64.zip; a
32-bit host loads neither.")
  endif()
  # Windows has no sha256sum: PowerShell's Get-FileHash and certutil do it.
  set(VELK_PACKAGE_SUMS "`SHA256SUMS` holds the sums of the files here. PowerShell checks them all:

    Get-Content SHA256SUMS | ForEach-Object { $sum, $file = $_ -split '  ', 2
      if ((Get-FileHash $file -Algorithm SHA256).Hash -eq $sum) { \"OK: $file\" } else { \"FAILED: $file\" } }

and a command prompt one file at a time: `certutil -hashfile velkcodecs.dll SHA256`
prints the sum to compare with its line in `SHA256SUMS`.")
  set(VELK_PACKAGE_FORMAT zip)
  set(VELK_MODULE_FILE velkcodecs.dll)
  set(VELK_DOC_DESTINATION .)
  set(VELK_PACKAGE_SYMBOLS $<TARGET_PDB_FILE:velkcodecs>)
  install(TARGETS velkcodecs RUNTIME DESTINATION . ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
  set(VELK_PACKAGE_TRY "velkhost from the Linux x86-64 archive runs this DLL under its CPU emulator
(it needs Debian's libunicorn2):

    printf 'hello' | velkhost velkcodecs.dll EncodeBase64          # aGVsbG8=
    velkhost velkcodecs.dll --list                                 # the six declarations")
else()
  set(VELK_PACKAGE_TARGET linux-${CMAKE_SYSTEM_PROCESSOR})
  set(VELK_PACKAGE_MACHINE "Linux ${CMAKE_SYSTEM_PROCESSOR}")
  set(VELK_PACKAGE_FORMAT tar.gz)
  set(VELK_MODULE_FILE velkcodecs.so)
  set(VELK_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(installed_module ${CMAKE_INSTALL_FULL_LIBDIR}/velkcodecs/velkcodecs.so)
  install(TARGETS velkhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS velkcodecs LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velkcodecs)
  # velkhost, named no module, loads the installed one by its path from the
  # folder of velkhost itself, so that it holds under DESTDIR, another
  # prefix at install time, or the installed tree moved whole.
  file(RELATIVE_PATH relative ${CMAKE_INSTALL_FULL_BINDIR} ${installed_module})
  target_compile_definitions(velkhost PRIVATE VELK_INSTALLED_MODULE="${relative}")
  # Its man page, written by help2man from its --help (cmake/man_page.cmake).
  velk_require_program(VELK_HELP2MAN "writes velkhost's man page from its --help"
                       help2man)
  set(man ${CMAKE_BINARY_DIR}/man/velkhost.1)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" runner)
  add_custom_command(OUTPUT ${man}
                     COMMAND ${CMAKE_COMMAND} -DVELKHOST=$<TARGET_FILE:velkhost>
                             "-DVELK_RUNNER=${runner}" -DVELK_HELP2MAN=${VELK_HELP2MAN}
                             -DVELK_CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                             -DVELK_VERSION=${VELK_VERSION} -DVELK_OUT=${man}
                             -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
                     DEPENDS velkhost ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
                             ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                     COMMENT "Writing velkhost's man page from its --help"
                     VERBATIM)
  add_custom_target(velkhost_man ALL DEPENDS ${man})
  install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(VELK_PACKAGE_PROGRAMS $<TARGET_FILE:velkhost>)
  if(NOT CMAKE_OBJCOPY)
    velk_package_of(package objcopy)
    message(FATAL_ERROR "objcopy not found (splits the debug information from the shipped "
                        "binaries).\nInstall it with: apt-get install ${package}")
  endif()
  set(objcopy ${CMAKE_OBJCOPY})
  if(VELK_HAVE_EMULATOR)
    set(runs_dlls " It also runs the Windows DLLs, under its\nCPU emulator (it needs Debian's libunicorn2).")
  else()
    set(runs_dlls "")
  endif()
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(other x86_64)
  else()
    set(other aarch64)
  endif()
  set(VELK_PACKAGE_MATCH "this one is for ${CMAKE_SYSTEM_PROCESSOR} host processes;
velkcodecs-${VELK_VERSION}-linux-${other}.tar.gz holds the ${other} one.")
  set(VELK_PACKAGE_TRY "velkhost, beside the module, loads it the way a host does and runs one method on
a file or standard input; named no module, it loads the one beside it.${runs_dlls}

    printf 'hello' | ./velkhost EncodeBase64                       # aGVsbG8=
    ./velkhost EncodeQuotedPrintable notes.txt -o notes.qp
    ./velkhost velkcodecs.so --list                                # the six declarations
    ./velkhost --help                                              # usage, the declarations, exit statuses")
  # The README that cmake --install puts with the documents: the same, but
  # for the installed module and velkhost.
  set(VELK_INSTALLED_WHERE "The module is installed as `${installed_module}`:
give that path to the host's module loader, or copy the file to where your
host runtime looks for plug-in modules (the plug-ins folder that its
documentation names).")
  set(VELK_INSTALLED_TRY "velkhost, installed with the module, loads it the way a host does and runs one
method on a file or standard input; named no module, it loads the installed
one.${runs_dlls}

    printf 'hello' | velkhost EncodeBase64                         # aGVsbG8=
    velkhost EncodeQuotedPrintable notes.txt -o notes.qp
    velkhost --list                                                # the six declarations
    man velkhost                                                   # usage, options, exit statuses")
endif()

set(VELK_PACKAGE_NAME velkcodecs-${VELK_VERSION}-${VELK_PACKAGE_TARGET})
string(CONFIGURE "${VELK_PACKAGE_WHERE}" VELK_PACKAGE_WHERE @ONLY)
# The paragraphs after the Installing section's own: the sums, then the
# target's notes.
set(VELK_PACKAGE_NOTES "\n${VELK_PACKAGE_SUMS}\n${VELK_PACKAGE_INSTALL_NOTES}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_readme.md.in
               ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
set(VELK_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                      ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(installed_docs ${VELK_PACKAGE_DOCS})
if(VELK_INSTALLED_TRY)
  # No SHA256SUMS is installed: the package manager keeps the sums.
  set(VELK_PACKAGE_WHERE "${VELK_INSTALLED_WHERE}")
  set(VELK_PACKAGE_TRY "${VELK_INSTALLED_TRY}")
  set(VELK_PACKAGE_NOTES "${VELK_PACKAGE_INSTALL_NOTES}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package_readme.md.in
                 ${CMAKE_BINARY_DIR}/install/README.md @ONLY)
  list(TRANSFORM installed_docs REPLACE "/package/README.md$" "/install/README.md")
endif()
install(FILES ${installed_docs} DESTINATION ${VELK_DOC_DESTINATION})

if(VELK_ARCHIVE)
  find_program(VELK_TAR NAMES tar)
  find_program(VELK_GZIP NAMES gzip)
  if(VELK_PACKAGE_FORMAT STREQUAL "zip")
    velk_require_program(VELK_ZIP "packs the Windows archives" zip)
  endif()
  set(VELK_ARCHIVE_FILE ${CMAKE_BINARY_DIR}/${VELK_PACKAGE_NAME}.${VELK_PACKAGE_FORMAT})
  add_custom_target(
    package
    COMMAND ${CMAKE_COMMAND} -DVELK_NAME=${VELK_PACKAGE_NAME} -DVELK_FORMAT=${VELK_PACKAGE_FORMAT}
            -DVELK_OUT=${CMAKE_BINARY_DIR} -DVELK_SOURCE_DIR=${PROJECT_SOURCE_DIR}
            "-DVELK_MODULE=${VELK_PACKAGE_MODULE}" "-DVELK_PROGRAMS=${VELK_PACKAGE_PROGRAMS}"
            "-DVELK_DOCS=$<JOIN:${VELK_PACKAGE_DOCS},|>" "-DVELK_SYMBOLS=${VELK_PACKAGE_SYMBOLS}"
            -DVELK_OBJCOPY=${objcopy} -DVELK_TAR=${VELK_TAR} -DVELK_GZIP=${VELK_GZIP}
            -DVELK_ZIP=${VELK_ZIP} -P ${PROJECT_SOURCE_DIR}/cmake/make_archive.cmake
    COMMENT "Packing ${VELK_PACKAGE_NAME}.${VELK_PACKAGE_FORMAT} and its symbols"
    VERBATIM)
  add_dependencies(package velkcodecs)
  if(TARGET velkhost)
    add_dependencies(package velkhost)
  endif()
endif()
