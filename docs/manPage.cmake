# Makes a manual page from a markdown page: the text from its "# NAME" heading on, after the
# title line of a manual page, through go-md2man. A manual page shows no picture and follows no
# link: pictures are left out, and links keep their text alone.
#
#     cmake -DMARKDOWN=page.md -DTITLE='name 1 "" "source" "manual"' -DMD2MAN=go-md2man
#           -DOUTPUT=name.1 -P manPage.cmake
file(READ ${MARKDOWN} page)
string(FIND "${page}" "\n# NAME\n" nameHeading)
if(nameHeading EQUAL -1)
    message(FATAL_ERROR "${MARKDOWN} has no \"# NAME\" heading")
endif()
string(SUBSTRING "${page}" ${nameHeading} -1 manual)
# What only a reader of the source tree has (its other pages, its tests) is left out.
set(sourceOnly "<!-- source tree only -->")
set(sourceOnlyEnd "<!-- end -->")
string(FIND "${manual}" "${sourceOnly}" start)
while(NOT start EQUAL -1)
    string(SUBSTRING "${manual}" ${start} -1 rest)
    string(FIND "${rest}" "${sourceOnlyEnd}" length)
    if(length EQUAL -1)
        message(FATAL_ERROR "${MARKDOWN}: a \"${sourceOnly}\" has no \"${sourceOnlyEnd}\" after it")
    endif()
    string(LENGTH "${sourceOnlyEnd}" endLength)
    math(EXPR after "${start} + ${length} + ${endLength}")
    string(SUBSTRING "${manual}" 0 ${start} before)
    string(SUBSTRING "${manual}" ${after} -1 rest)
    set(manual "${before}${rest}")
    string(FIND "${manual}" "${sourceOnly}" start)
endwhile()
string(REGEX REPLACE "\n!\\[[^]]*\\]\\([^)]*\\)\n" "\n" manual "${manual}")
string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" manual "${manual}")
file(WRITE ${OUTPUT}.md "% ${TITLE}\n${manual}")
execute_process(COMMAND ${MD2MAN} -in ${OUTPUT}.md -out ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
