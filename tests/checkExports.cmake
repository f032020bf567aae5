# Fails unless the library's dynamic symbol table defines exactly initSession, predict and predictScores.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${table}")
list(TRANSFORM names STRIP)
list(SORT names)
if(NOT names STREQUAL "initSession;predict;predictScores")
    message(FATAL_ERROR "exports are [${names}], expected exactly initSession, predict and predictScores")
endif()
