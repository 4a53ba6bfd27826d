# The sources of the module: the codecs, and the plug-in frame around them.
# The fast paths sit beside the plain passes; a file for another processor
# than the target's compiles to nothing.
set(VELK_CODEC_SOURCES
    ${PROJECT_SOURCE_DIR}/codecs/base64.cpp
    ${PROJECT_SOURCE_DIR}/codecs/quoted_printable.cpp
    ${PROJECT_SOURCE_DIR}/codecs/url_component.cpp
    ${PROJECT_SOURCE_DIR}/codecs/cpu.cpp
    ${PROJECT_SOURCE_DIR}/codecs/fast_paths.cpp
    ${PROJECT_SOURCE_DIR}/codecs/base64_ssse3.cpp
    ${PROJECT_SOURCE_DIR}/codecs/base64_avx2.cpp
    ${PROJECT_SOURCE_DIR}/codecs/base64_neon.cpp
    ${PROJECT_SOURCE_DIR}/codecs/url_component_ssse3.cpp
    ${PROJECT_SOURCE_DIR}/codecs/url_component_avx2.cpp
    ${PROJECT_SOURCE_DIR}/codecs/url_component_neon.cpp
    ${PROJECT_SOURCE_DIR}/codecs/quoted_printable_ssse3.cpp
    ${PROJECT_SOURCE_DIR}/codecs/quoted_printable_avx2.cpp
    ${PROJECT_SOURCE_DIR}/codecs/quoted_printable_neon.cpp)
set(VELK_MODULE_SOURCES
    ${PROJECT_SOURCE_DIR}/plugin/entry.cpp
    ${PROJECT_SOURCE_DIR}/plugin/host_cache.cpp
    ${PROJECT_SOURCE_DIR}/plugin/frame.cpp
    ${PROJECT_SOURCE_DIR}/plugin/methods.cpp
    ${VELK_CODEC_SOURCES})
