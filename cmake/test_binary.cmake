# The programs around the module: tests, fuzzers, benchmarks and the tools
# they load the module with. They mix sizes freely (a std::string's size
# into a uint32_t, a count into an int) where the module's own code may not,
# so they build without -Wconversion.
set(VELK_TOOL_WARNINGS ${VELK_WARNINGS} -Wno-conversion)

#   velk_add_test_binary(NAME SOURCES... [LINK LIBRARIES...] [MODULE DEFINE]
#                        [KEEP_CONVERSION_WARNINGS])
#
# An executable of SOURCES linked with LINK and built with VELK_TOOL_WARNINGS
# (KEEP_CONVERSION_WARNINGS: with VELK_WARNINGS whole). MODULE defines the
# macro DEFINE as the path of this build's module, which is built first.
function(velk_add_test_binary name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "KEEP_CONVERSION_WARNINGS" "MODULE" "SOURCES;LINK")
  add_executable(${name} ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  if(arg_KEEP_CONVERSION_WARNINGS)
    target_compile_options(${name} PRIVATE ${VELK_WARNINGS})
  else()
    target_compile_options(${name} PRIVATE ${VELK_TOOL_WARNINGS})
  endif()
  if(arg_MODULE)
    target_compile_definitions(${name} PRIVATE ${arg_MODULE}="$<TARGET_FILE:velkcodecs>")
    add_dependencies(${name} velkcodecs)
  endif()
endfunction()
