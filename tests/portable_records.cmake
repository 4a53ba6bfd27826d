# The list's AVX-512 record compiled from its own source over SIMDe's
# portable intrinsics, for the base x86-64 instruction set, beside the list
# (tests/support/portable_records.cpp): the suites that check every record
# (fast_path_test, passes_fuzz) link velk_portable_records and take their
# records from velkpasses::RecordsToTest().
include_guard(GLOBAL)
velk_require_header(VELK_SIMDE_DIR simde/x86/avx512.h libsimde-dev
                    "the AVX-512 record compiled over portable intrinsics")
file(STRINGS ${VELK_SIMDE_DIR}/simde/simde-common.h simde_version
     REGEX "^#define SIMDE_VERSION_(MAJOR|MINOR|MICRO) ")
string(REGEX REPLACE "[^;]*SIMDE_VERSION_[A-Z]+ ([0-9]+)" "\\1" simde_version "${simde_version}")
list(JOIN simde_version "." simde_version)
message(STATUS "SIMDe ${simde_version} in ${VELK_SIMDE_DIR}: the AVX-512 record over it")
add_library(velk_portable_records STATIC ${PROJECT_SOURCE_DIR}/tests/support/portable_records.cpp)
target_link_libraries(velk_portable_records PUBLIC velk_codecs)
# Its vectors pass in memory, not registers, which GCC warns of.
target_compile_options(velk_portable_records PRIVATE ${VELK_WARNINGS} -Wno-conversion -Wno-psabi)
