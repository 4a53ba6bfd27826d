# The codecs, by the names of their files (codecs/<codec>.{h,cpp}): the
# namespaces of VELK_CODECS in codecs/codec_list.h, read from there, so that
# the module's sources, the fuzz targets (<codec>_fuzz) and their seed
# corpora (fuzz/corpus/<codec>_fuzz/) follow the one list.
set(codec_list ${PROJECT_SOURCE_DIR}/codecs/codec_list.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${codec_list})
file(READ ${codec_list} codec_list_text)
string(REGEX MATCHALL "\n  X\\([A-Za-z0-9]+, [a-z0-9_]+\\)" codec_rows "${codec_list_text}")
set(VELK_CODECS)
foreach(row IN LISTS codec_rows)
  string(REGEX REPLACE ".*, ([a-z0-9_]+)\\)" "\\1" codec "${row}")
  list(APPEND VELK_CODECS ${codec})
endforeach()
if(NOT VELK_CODECS)
  message(FATAL_ERROR "no row X(Codec, codec_namespace) found in ${codec_list}")
endif()

# The sources of the module: the codecs, and the plug-in frame around them.
# The plain passes and the list of implementations are compiled for every
# processor; each file of codecs/simd/isa/ is one instruction set's
# implementation and compiles to nothing on a processor of another kind.
set(VELK_CODEC_SOURCES)
foreach(codec IN LISTS VELK_CODECS)
  list(APPEND VELK_CODEC_SOURCES ${PROJECT_SOURCE_DIR}/codecs/${codec}.cpp)
endforeach()
list(APPEND VELK_CODEC_SOURCES
    ${PROJECT_SOURCE_DIR}/codecs/cpu.cpp
    ${PROJECT_SOURCE_DIR}/codecs/implementations.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/kernels/tables.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/isa/ssse3.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/isa/avx2.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/isa/avx512.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/isa/neon.cpp)
set(VELK_MODULE_SOURCES
    ${PROJECT_SOURCE_DIR}/plugin/entry.cpp
    ${PROJECT_SOURCE_DIR}/plugin/host_cache.cpp
    ${PROJECT_SOURCE_DIR}/plugin/methods.cpp
    ${VELK_CODEC_SOURCES})
