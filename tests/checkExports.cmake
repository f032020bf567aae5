# Fails unless the library exports exactly the names in EXPECTED (comma-separated): the dynamic
# symbol table of an ELF library (nm -D), or the export table of a DLL (OBJDUMP -p, since nm -D
# reads ELF only). A DLL must also be a 32-bit or 64-bit Windows image (FORMAT, as objdump names
# it) that imports system DLLs alone, so that it runs on a Windows without anything installed.
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)

if(LIBRARY MATCHES "\\.dll$")
    execute_process(COMMAND ${OBJDUMP} -p "${LIBRARY}" OUTPUT_VARIABLE report RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
    endif()
    if(NOT report MATCHES "file format ${FORMAT}")
        message(FATAL_ERROR "${LIBRARY} is not of the format ${FORMAT}")
    endif()
    # The name table: one "[ordinal] name" line per export, up to the first empty line.
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n([^\n]+\n)*" table "${report}")
    string(REGEX MATCHALL "\n[ \t]*\\[ *[0-9]+\\] [^\n]+" names "${table}")
    list(TRANSFORM names REPLACE "^\n[ \t]*\\[ *[0-9]+\\] " "")
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${report}")
    list(TRANSFORM imports REPLACE "^DLL Name: " "")
    list(TRANSFORM imports TOLOWER)
    list(REMOVE_ITEM imports ${SYSTEM_DLLS})
    if(imports)
        message(FATAL_ERROR "${LIBRARY} imports [${imports}], which are not among Windows' own DLLs [${SYSTEM_DLLS}]")
    endif()
else()
    execute_process(COMMAND nm -D --defined-only "${LIBRARY}" OUTPUT_VARIABLE table RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "nm could not read ${LIBRARY}")
    endif()
    string(REGEX MATCHALL "[^ \n]+\n" names "${table}")
    list(TRANSFORM names STRIP)
endif()

list(SORT names)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exports are [${names}], expected exactly [${expected}]")
endif()
