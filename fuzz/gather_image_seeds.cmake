# The seeds of the image readers' fuzz targets, gathered at build time: the
# module this tree built, and from SEED_TREE (a native build, when there is
# one) every module of each kind it holds, good and broken, and the hostile
# copies that its make_hostile_files writes.
#
#   cmake -DSEED_TREE=DIR -DOWN_MODULE=FILE -DOUT=DIR -P gather_image_seeds.cmake
cmake_minimum_required(VERSION 3.25)
foreach(target elf_image_fuzz pe_image_fuzz macho_image_fuzz)
  file(REMOVE_RECURSE ${OUT}/${target})
  file(MAKE_DIRECTORY ${OUT}/${target})
endforeach()
file(COPY_FILE ${OWN_MODULE} ${OUT}/elf_image_fuzz/this-tree_velkcodecs.so)
if(NOT IS_DIRECTORY ${SEED_TREE})
  message(STATUS "No native build at ${SEED_TREE}: the image fuzzers start from this tree's module")
  return()
endif()
set(hostile ${OUT}/hostile)
file(REMOVE_RECURSE ${hostile})
file(MAKE_DIRECTORY ${hostile})
set(maker ${SEED_TREE}/tests/make_hostile_files)
file(GLOB arm64_dylib ${SEED_TREE}/macos-universal/macos-arm64/velkcodecs.dylib)
if(EXISTS ${maker} AND arm64_dylib)
  execute_process(COMMAND ${maker} ${SEED_TREE}/velkcodecs.so ${SEED_TREE}/windows-x64/velkcodecs.dll
                          ${arm64_dylib} ${hostile} RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
endif()
# Each kind by its name; a file's seed name is its path in the tree, so that
# the same name in two folders stays two seeds.
set(kinds "elf_image_fuzz|*.so" "pe_image_fuzz|*.dll" "macho_image_fuzz|*.dylib")
foreach(kind ${kinds})
  string(REPLACE "|" ";" kind "${kind}")
  list(GET kind 0 target)
  list(GET kind 1 pattern)
  file(GLOB found LIST_DIRECTORIES false ${SEED_TREE}/${pattern} ${hostile}/${pattern})
  foreach(dir tests windows-x64 windows-arm64 macos-universal)
    file(GLOB_RECURSE more LIST_DIRECTORIES false ${SEED_TREE}/${dir}/${pattern})
    list(APPEND found ${more})
  endforeach()
  foreach(path ${found})
    if(path MATCHES "/(package|CMakeFiles|_CPack_Packages)/|\\.dSYM/")
      continue()
    endif()
    string(REGEX REPLACE "^(${SEED_TREE}|${OUT})/" "" name "${path}")
    string(REPLACE "/" "_" name "${name}")
    file(COPY_FILE ${path} ${OUT}/${target}/${name})
  endforeach()
endforeach()
file(REMOVE_RECURSE ${hostile})
