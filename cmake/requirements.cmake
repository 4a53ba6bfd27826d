# Tools and libraries that a build needs, each found or named: a missing one
# stops configure with the Debian package that provides it, so that nothing
# the tests need is left out quietly. The packages are the lists of
# scripts/deps/ (which the scripts install): a line there is a package, then
# the programs and headers that configure finds from it. Configure also
# stops when a name it looks for is on no line, so the lists cannot leave
# one out.
set(VELK_DEPS_DIR ${CMAKE_CURRENT_LIST_DIR}/../scripts/deps)

# The package of scripts/deps/ that provides name (a program, a header, or a
# package itself) into var, or stops configure.
function(velk_package_of var name)
  file(GLOB lists ${VELK_DEPS_DIR}/*.txt)
  foreach(list IN LISTS lists)
    file(STRINGS ${list} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      separate_arguments(words UNIX_COMMAND "${line}")
      list(FIND words "${name}" at)
      if(at GREATER_EQUAL 0)
        list(GET words 0 package)
        set(${var} ${package} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  message(FATAL_ERROR "${name} is needed, but no line of scripts/deps/*.txt names its package")
endfunction()

# Finds a program into var by one of its names, or stops configure naming
# the package that provides the first.
function(velk_require_program var why)
  velk_package_of(package ${ARGV2})
  find_program(${var} NAMES ${ARGN})
  if(NOT ${var})
    list(JOIN ARGN " or " names)
    message(FATAL_ERROR "${names} not found (${why}).\n"
                        "Install it with: apt-get install ${package}")
  endif()
endfunction()

# Finds the directory of a header into var, or stops configure naming the
# package. Extra arguments go to find_path.
function(velk_require_header var header why)
  velk_package_of(package ${header})
  find_path(${var} ${header} ${ARGN})
  if(NOT ${var})
    message(FATAL_ERROR "${header} not found (${why}).\n"
                        "Install it with: apt-get install ${package}")
  endif()
endfunction()
