# The codecs, by the names of their files: the list that the module's
# sources, the fuzz targets (<codec>_fuzz) and their seed corpora
# (fuzz/corpus/<codec>_fuzz/) are made from. Their methods are listed in
# codecs/codec_list.h, in the same order.
set(VELK_CODECS base64 quoted_printable url_component)

# The sources of the module: the codecs, and the plug-in frame around them.
# The plain passes and the list of implementations are compiled for every
# processor; each file of codecs/simd/ is one instruction set's
# implementation and compiles to nothing on a processor of another kind.
set(VELK_CODEC_SOURCES)
foreach(codec IN LISTS VELK_CODECS)
  list(APPEND VELK_CODEC_SOURCES ${PROJECT_SOURCE_DIR}/codecs/${codec}.cpp)
endforeach()
list(APPEND VELK_CODEC_SOURCES
    ${PROJECT_SOURCE_DIR}/codecs/cpu.cpp
    ${PROJECT_SOURCE_DIR}/codecs/implementations.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/tables.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/ssse3.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/avx2.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/avx512.cpp
    ${PROJECT_SOURCE_DIR}/codecs/simd/neon.cpp)
set(VELK_MODULE_SOURCES
    ${PROJECT_SOURCE_DIR}/plugin/entry.cpp
    ${PROJECT_SOURCE_DIR}/plugin/host_cache.cpp
    ${PROJECT_SOURCE_DIR}/plugin/frame.cpp
    ${PROJECT_SOURCE_DIR}/plugin/methods.cpp
    ${VELK_CODEC_SOURCES})
