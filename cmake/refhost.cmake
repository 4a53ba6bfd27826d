# The reference host: host strings, resolver, entries, module loading.
add_library(velk_refhost STATIC
            ${PROJECT_SOURCE_DIR}/tools/reference_host/reference_host.cpp
            ${PROJECT_SOURCE_DIR}/tools/reference_host/native_module.cpp
            ${PROJECT_SOURCE_DIR}/tools/reference_host/module_loader.cpp
            ${PROJECT_SOURCE_DIR}/tools/reference_host/pe_image.cpp)
target_include_directories(velk_refhost PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(velk_refhost PRIVATE ${VELK_WARNINGS} -Wno-conversion)
target_link_libraries(velk_refhost PUBLIC ${CMAKE_DL_LIBS})
