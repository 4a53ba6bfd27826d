# Tools and libraries that a build needs, each found or named: a missing one
# stops configure with the Debian package that provides it, so that nothing
# the tests need is left out quietly. scripts/deps/ lists the same packages
# for the scripts that install them.

# Finds a program into var, or stops configure naming the package.
function(velk_require_program var package why)
  find_program(${var} NAMES ${ARGN})
  if(NOT ${var})
    list(JOIN ARGN " or " names)
    message(FATAL_ERROR "${names} not found (${why}).\n"
                        "Install it with: apt-get install ${package}")
  endif()
endfunction()

# Finds the directory of a header into var, or stops configure naming the
# package. Extra arguments go to find_path.
function(velk_require_header var header package why)
  find_path(${var} ${header} ${ARGN})
  if(NOT ${var})
    message(FATAL_ERROR "${header} not found (${why}).\n"
                        "Install it with: apt-get install ${package}")
  endif()
endfunction()
