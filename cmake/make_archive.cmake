# Makes one target's release archive and its symbols archive (cmake -P), the
# same bytes from every build of the same sources.
#
# Inputs: VELK_NAME (the archive's name and folder), VELK_FORMAT (zip or
# tar.gz), VELK_OUT (where the archives go), VELK_SOURCE_DIR, VELK_MODULE,
# VELK_PROGRAMS (velkhost, or nothing), VELK_DOCS ("|" between files),
# VELK_SYMBOLS (the DLL's PDB, the dylib's dSYM folder, or nothing), VELK_OBJCOPY (set for ELF
# files: each binary is stripped into the archive and its debug information
# goes to NAME.debug in the symbols archive, named by a GNU debug link),
# VELK_TAR, VELK_GZIP, VELK_ZIP.
#
# The archives' files carry the time SOURCE_DATE_EPOCH, or else the time of
# the source's last commit; owner and group 0, mode 0644 (0755 for a program
# and every folder), entries in name order. Each folder holds SHA256SUMS of
# its files, and NAME.FORMAT.sha256 beside each archive its sum, both in the
# form that sha256sum -c reads.
cmake_minimum_required(VERSION 3.25)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -c safe.directory=* -C ${VELK_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed
                  ERROR_QUIET)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${VELK_SOURCE_DIR} has no git history to date the archives: set "
                        "SOURCE_DATE_EPOCH (seconds since 1970) and pack again")
  endif()
endif()

set(stage ${VELK_OUT}/package/stage)
file(REMOVE_RECURSE ${stage})
set(folder ${stage}/${VELK_NAME})
set(symbols ${stage}/${VELK_NAME}-symbols)
file(MAKE_DIRECTORY ${folder} ${symbols})

# Copies a file, or a folder (a dSYM bundle) with every file in it, into a
# folder with the given mode for files and 0755 for folders.
function(place file dir mode)
  file(COPY ${file} DESTINATION ${dir} FILE_PERMISSIONS ${mode}
       DIRECTORY_PERMISSIONS ${program})
endfunction()
set(plain OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(program ${plain} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)

string(REPLACE "|" ";" docs "${VELK_DOCS}")
foreach(doc IN LISTS docs)
  place(${doc} ${folder} "${plain}")
endforeach()
foreach(binary IN ITEMS ${VELK_MODULE} ${VELK_PROGRAMS})
  get_filename_component(name ${binary} NAME)
  if(binary IN_LIST VELK_PROGRAMS)
    set(mode "${program}")
  else()
    set(mode "${plain}")
  endif()
  if(VELK_OBJCOPY)
    execute_process(COMMAND ${VELK_OBJCOPY} --only-keep-debug ${binary} ${symbols}/${name}.debug
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${VELK_OBJCOPY} --strip-all --add-gnu-debuglink=${name}.debug
                            ${binary} ${stage}/${name}
                    WORKING_DIRECTORY ${symbols} COMMAND_ERROR_IS_FATAL ANY)
    place(${stage}/${name} ${folder} "${mode}")
    file(REMOVE ${stage}/${name})
    file(CHMOD ${symbols}/${name}.debug PERMISSIONS ${plain})
  else()
    place(${binary} ${folder} "${mode}")
  endif()
endforeach()
foreach(file IN ITEMS ${VELK_SYMBOLS})
  place(${file} ${symbols} "${plain}")
endforeach()

foreach(dir ${folder} ${symbols})
  get_filename_component(name ${dir} NAME)
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(SORT entries)
  set(sums "")
  foreach(entry IN LISTS entries)
    file(SHA256 ${dir}/${entry} sum)
    string(APPEND sums "${sum}  ${entry}\n")
  endforeach()
  file(WRITE ${dir}/SHA256SUMS "${sums}")
  file(CHMOD ${dir}/SHA256SUMS PERMISSIONS ${plain})
  file(CHMOD ${dir} PERMISSIONS ${program})

  set(archive ${VELK_OUT}/${name}.${VELK_FORMAT})
  file(REMOVE ${archive})
  if(VELK_FORMAT STREQUAL "zip")
    # zip stores local times: every entry gets the epoch as UTC, and no
    # owner or extra time field (-X).
    list(APPEND entries SHA256SUMS)
    list(SORT entries)
    list(TRANSFORM entries PREPEND "${name}/")
    list(PREPEND entries "${name}/")
    list(JOIN entries "\n" listing)
    file(WRITE ${stage}/${name}.list "${listing}\n")
    execute_process(COMMAND touch -h -d @${epoch} ${entries}
                    WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${VELK_ZIP} -X -9 -q ${archive} -@
                    INPUT_FILE ${stage}/${name}.list WORKING_DIRECTORY ${stage}
                    COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND ${VELK_TAR} --sort=name --format=gnu --mtime=@${epoch} --owner=0
                            --group=0 --numeric-owner -cf - ${name}
                    COMMAND ${VELK_GZIP} -9 -n
                    OUTPUT_FILE ${archive} WORKING_DIRECTORY ${stage}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(SHA256 ${archive} sum)
  file(WRITE ${archive}.sha256 "${sum}  ${name}.${VELK_FORMAT}\n")
endforeach()
