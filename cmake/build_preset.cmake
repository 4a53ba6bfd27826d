# Builds one configure preset from a script (cmake -P): configures it first
# when its build folder holds no build yet, then builds it. Run in the source
# folder with VELK_PRESET and VELK_BINARY_DIR set.
if(NOT EXISTS ${VELK_BINARY_DIR}/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${VELK_PRESET} COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build --preset ${VELK_PRESET}
                COMMAND_ERROR_IS_FATAL ANY)
