# cmake --install rules and this build's release archive.
#
# Each build packs its own target: the Windows presets their DLL
# (velkcodecs-VERSION-windows-arm64.zip, -windows-x64.zip), the native and
# linux-aarch64 presets the shared library with velkhost beside it
# (velkcodecs-VERSION-linux-x86_64.tar.gz, -linux-aarch64.tar.gz). An archive
# holds one folder of the same name: the module, README.md for programmers in
# the host language, LICENSE, CHANGELOG.md and SHA256SUMS of those files; a
# file ARCHIVE.sha256 beside the archive gives the archive's own sum. They
# are made by cmake/make_archive.cmake in this build folder, on every build
# (VELK_ARCHIVE, off in the sanitizer and benchmark presets).
option(VELK_ARCHIVE "Make this build's release archive" ON)

if(CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  if(VELK_WINDOWS_TARGET MATCHES "^aarch64")
    set(VELK_PACKAGE_TARGET windows-arm64)
    set(VELK_PACKAGE_MACHINE "Windows on ARM64")
  else()
    set(VELK_PACKAGE_TARGET windows-x64)
    set(VELK_PACKAGE_MACHINE "Windows x64")
  endif()
  set(VELK_PACKAGE_FORMAT zip)
  set(VELK_MODULE_FILE velkcodecs.dll)
  set(VELK_DOC_DESTINATION .)
  set(VELK_PACKAGE_PROGRAMS "")
  set(VELK_PACKAGE_TRY "velkhost from the Linux x86-64 archive runs this DLL under its CPU emulator
(it needs Debian's libunicorn2):

    printf 'hello' | velkhost velkcodecs.dll EncodeBase64          # aGVsbG8=
    velkhost velkcodecs.dll --list                                 # the six declarations")
else()
  set(VELK_PACKAGE_TARGET linux-${CMAKE_SYSTEM_PROCESSOR})
  set(VELK_PACKAGE_MACHINE "Linux ${CMAKE_SYSTEM_PROCESSOR}")
  set(VELK_PACKAGE_FORMAT tar.gz)
  set(VELK_MODULE_FILE velkcodecs.so)
  set(VELK_DOC_DESTINATION share/doc/velkcodecs)
  install(TARGETS velkhost RUNTIME DESTINATION bin)
  install(TARGETS velkcodecs LIBRARY DESTINATION lib/velkcodecs)
  set(VELK_PACKAGE_PROGRAMS $<TARGET_FILE:velkhost>)
  if(VELK_HAVE_EMULATOR)
    set(runs_dlls " It also runs the Windows DLLs, under its\nCPU emulator (it needs Debian's libunicorn2).")
  else()
    set(runs_dlls "")
  endif()
  set(VELK_PACKAGE_TRY "velkhost, beside the module, loads it the way a host does and runs one method on
a file or standard input.${runs_dlls}

    printf 'hello' | ./velkhost velkcodecs.so EncodeBase64         # aGVsbG8=
    ./velkhost velkcodecs.so EncodeQuotedPrintable notes.txt -o notes.qp
    ./velkhost --help                                              # usage, the declarations, exit statuses")
endif()

set(VELK_PACKAGE_NAME velkcodecs-${VELK_VERSION}-${VELK_PACKAGE_TARGET})
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_readme.md.in
               ${CMAKE_BINARY_DIR}/package/README.md @ONLY)
set(VELK_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                      ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
install(FILES ${VELK_PACKAGE_DOCS} DESTINATION ${VELK_DOC_DESTINATION})

if(VELK_ARCHIVE)
  set(archive ${CMAKE_BINARY_DIR}/${VELK_PACKAGE_NAME}.${VELK_PACKAGE_FORMAT})
  set(files $<TARGET_FILE:velkcodecs> ${VELK_PACKAGE_PROGRAMS} ${VELK_PACKAGE_DOCS})
  add_custom_command(
    OUTPUT ${archive} ${archive}.sha256
    COMMAND ${CMAKE_COMMAND} -DVELK_NAME=${VELK_PACKAGE_NAME} -DVELK_FORMAT=${VELK_PACKAGE_FORMAT}
            -DVELK_OUT=${CMAKE_BINARY_DIR} "-DVELK_FILES=$<JOIN:${files},|>"
            -P ${PROJECT_SOURCE_DIR}/cmake/make_archive.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/make_archive.cmake
    COMMENT "Packing ${VELK_PACKAGE_NAME}.${VELK_PACKAGE_FORMAT}"
    VERBATIM)
  add_custom_target(archive ALL DEPENDS ${archive})
endif()
