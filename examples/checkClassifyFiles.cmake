# Runs classifyFiles on two digits and a file that is no image, and checks what it prints and its
# exit status alike: CTest's output expressions alone would let any status pass. Then runs it with
# stdout on /dev/full, where every write fails.
#   cmake -DPROGRAM=<classifyFiles> -DPROJECT_DIR=<source folder> -P checkClassifyFiles.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(
    COMMAND ${PROGRAM} ${PROJECT_DIR}/models/digits.prototxt
            ${PROJECT_DIR}/models/digits.caffemodel
            ${PROJECT_DIR}/samples/3-colour-601.jpg
            ${PROJECT_DIR}/samples/README.md
            ${PROJECT_DIR}/samples/8-wide-1601.bmp
    OUTPUT_VARIABLE output
    RESULT_VARIABLE status)

# The library's own notice comes first on stdout, then one line per image, with the answer's
# probability (0.9459 for the wide 8 with the bundled model; OpenCV 4.6 and 4.10 differ in its
# sixth digit).
set(probability "(1|0\\.[0-9]+)")
set(expected "^finish init dnn model\n[^\n]*/3-colour-601.jpg\t3\t${probability}\n[^\n]*/README.md\terror\n[^\n]*/8-wide-1601.bmp\t8\t0\\.9458[0-9]*\n$")
if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "classifyFiles printed, unexpectedly:\n${output}")
endif()
# 1: some file not classified, the README.md.
if(NOT status STREQUAL "1")
    message(FATAL_ERROR "classifyFiles ended with status ${status}, not 1")
endif()

# Results that cannot be written are a failure too, not a run that went well.
execute_process(
    COMMAND ${PROGRAM} ${PROJECT_DIR}/models/digits.prototxt
            ${PROJECT_DIR}/models/digits.caffemodel
            ${PROJECT_DIR}/samples/3-colour-601.jpg
    OUTPUT_FILE /dev/full
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
if(NOT status STREQUAL "2" OR NOT errors MATCHES "classifyFiles: cannot write the results: No space left on device\n$")
    message(FATAL_ERROR "classifyFiles into /dev/full ended with status ${status}, saying:\n${errors}")
endif()
