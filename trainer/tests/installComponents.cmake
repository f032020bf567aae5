# Installs the whole build into PREFIX, and the trainer's component alone into PREFIX-trainer, as
# its own package holds it: cmake -DBUILD=build -DPREFIX=folder -P installComponents.cmake
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-trainer)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}-trainer
                        --component trainer
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
