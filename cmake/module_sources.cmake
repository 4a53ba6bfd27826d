# The sources of the module: the codecs, and the plug-in frame around them.
set(VELK_CODEC_SOURCES
    ${PROJECT_SOURCE_DIR}/codecs/base64.cpp
    ${PROJECT_SOURCE_DIR}/codecs/quoted_printable.cpp
    ${PROJECT_SOURCE_DIR}/codecs/url_component.cpp)
set(VELK_MODULE_SOURCES
    ${PROJECT_SOURCE_DIR}/plugin/entry.cpp
    ${PROJECT_SOURCE_DIR}/plugin/host_cache.cpp
    ${PROJECT_SOURCE_DIR}/plugin/frame.cpp
    ${PROJECT_SOURCE_DIR}/plugin/methods.cpp
    ${VELK_CODEC_SOURCES})
