# Configures, builds and runs the embedding parent project; fails on the first step that does.
file(REMOVE_RECURSE ${BUILD})
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "${what} failed:\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

run("configuring the parent" ${CMAKE_COMMAND_PATH} -S ${PARENT} -B ${BUILD}
    -DCLASSIFIER_SOURCE_DIR=${CLASSIFIER_SOURCE_DIR} -DCONSUMER_SOURCE=${CONSUMER_SOURCE})
run("building the parent" ${CMAKE_COMMAND_PATH} --build ${BUILD} --parallel)
run("the embedded consumer" ${BUILD}/consumer ${CLASSIFIER_SOURCE_DIR}/models/digits.prototxt
    ${CLASSIFIER_SOURCE_DIR}/models/digits.caffemodel ${CLASSIFIER_SOURCE_DIR}/samples/7-colour-1401.jpg)
if(NOT output MATCHES "(^|\n)class 7\n")
    message(FATAL_ERROR "the embedded consumer printed [${output}], expected the line 'class 7'")
endif()
