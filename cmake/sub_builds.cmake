# Sub-builds: another preset of this source, configured and built inside this
# build's folder, in BINARY_DIR/PRESET, as an ExternalProject step that runs
# on every build of this tree and is up to date in a moment when nothing
# changed. The preset supplies the toolchain and cache variables; only its
# build folder is replaced, so that the source folder is never written.
#
#   velk_sub_build(PRESET OUTPUT FILE [FORMAT zip|tar.gz [ARCHIVE_HOST HOST]])
#
# OUTPUT is the file (relative to its folder) that this tree uses. With
# FORMAT, the package target of this tree packs the sub-build's archives too,
# and the archive tests unpack velkcodecs-VERSION-PRESET.FORMAT and run HOST
# (a velkhost of this tree that runs that module) on it; without it, the
# sub-build is a part of this tree's own target (a macOS slice of the
# universal file) and ships no archive of its own. A new target joins by one
# call, with its preset in a file under cmake/presets/.
#
# Sets VELK_SUB_BUILD_DIR_<PRESET> and, with FORMAT, appends
# "PRESET|ARCHIVE|HOST" to the global property VELK_SUB_BUILD_ARCHIVES.
include(ExternalProject)

function(velk_sub_build preset)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FORMAT;OUTPUT;ARCHIVE_HOST" "")
  set(dir ${CMAKE_BINARY_DIR}/${preset})
  set(VELK_SUB_BUILD_DIR_${preset} ${dir} PARENT_SCOPE)
  # -B replaces the preset's build folder; 8 jobs, as in the build presets.
  ExternalProject_Add(${preset}-sub-build
                      SOURCE_DIR ${PROJECT_SOURCE_DIR}
                      BINARY_DIR ${dir}
                      CONFIGURE_COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} --preset ${preset}
                                        -B ${dir}
                      BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --parallel 8
                      INSTALL_COMMAND ""
                      BUILD_ALWAYS TRUE
                      BUILD_BYPRODUCTS ${dir}/${arg_OUTPUT}
                      USES_TERMINAL_BUILD TRUE)
  if(NOT arg_FORMAT)
    return()
  endif()
  if(TARGET package)
    add_custom_command(TARGET package POST_BUILD
                       COMMAND ${CMAKE_COMMAND} --build ${dir} --target package
                       VERBATIM)
    add_dependencies(package ${preset}-sub-build)
  endif()
  set(archive ${dir}/velkcodecs-${VELK_VERSION}-${preset}.${arg_FORMAT})
  set_property(GLOBAL APPEND PROPERTY VELK_SUB_BUILD_ARCHIVES
               "${preset}|${archive}|${arg_ARCHIVE_HOST}")
endfunction()
