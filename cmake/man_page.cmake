# Writes velkhost's man page from its own --help and --version (cmake -P),
# with help2man, so that the page says what the program says.
#
# Inputs: VELKHOST (the built program), VELK_RUNNER (what runs it: a cross
# build's emulator, "|" between words, or nothing), VELK_HELP2MAN,
# VELK_CHANGELOG, VELK_VERSION, VELK_OUT (the page).
#
# velkhost runs from a copy in a folder of its own, where no module lies
# beside it or below it, so that --help names no module of this build and
# no folder of the build machine. The page's date is the date of this
# version in CHANGELOG.md, as SOURCE_DATE_EPOCH, which help2man writes in
# UTC, and in the C locale unless it is given --locale: every build of the
# same sources writes the same page, whatever its locale and time zone.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${VELK_CHANGELOG} heading ENCODING UTF-8 REGEX "^## ${VELK_VERSION} ")
if(NOT heading MATCHES "^## ${VELK_VERSION} — ([0-9]+-[0-9]+-[0-9]+)$")
  message(FATAL_ERROR "${VELK_CHANGELOG} has no heading \"## ${VELK_VERSION} — YYYY-MM-DD\": "
                      "the man page is dated by it")
endif()
execute_process(COMMAND date -u -d ${CMAKE_MATCH_1} +%s OUTPUT_VARIABLE epoch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

get_filename_component(out_dir ${VELK_OUT} DIRECTORY)
set(alone ${out_dir}/velkhost-alone)
file(REMOVE_RECURSE ${alone})
file(MAKE_DIRECTORY ${alone})
file(COPY ${VELKHOST} DESTINATION ${alone})
string(REPLACE "|" " " runner "${VELK_RUNNER}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                        ${VELK_HELP2MAN} --no-info
                        "--name=runs one method of a velkcodecs module on a file or standard input"
                        --output=${VELK_OUT}.new "${runner} ${alone}/velkhost"
                RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${alone})
if(failed)
  file(REMOVE ${VELK_OUT}.new)
  message(FATAL_ERROR "help2man could not write ${VELK_OUT} from velkhost --help")
endif()
file(RENAME ${VELK_OUT}.new ${VELK_OUT})
