# A manual page NAME(1) made by go-md2man from a Markdown manual (docs/manPage.cmake drops what
# only the source tree has), and its compressed copy, as man-db reads it and Debian wants it; -n
# keeps the time out of it. Both land in the calling folder's build folder as NAME.1 and NAME.1.gz,
# made by the target TARGET.
function(addManPage target name markdown)
    find_program(GO_MD2MAN go-md2man REQUIRED)
    set(manPage ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
    add_custom_command(OUTPUT ${manPage}
        COMMAND ${CMAKE_COMMAND} -DMARKDOWN=${markdown}
                "-DTITLE=${name} 1 \"\" \"classifier ${PROJECT_VERSION}\" \"User Commands\""
                -DMD2MAN=${GO_MD2MAN} -DOUTPUT=${manPage} -P ${PROJECT_SOURCE_DIR}/docs/manPage.cmake
        DEPENDS ${markdown} ${PROJECT_SOURCE_DIR}/docs/manPage.cmake
        COMMENT "Making the ${name} manual page"
        VERBATIM)
    add_custom_command(OUTPUT ${manPage}.gz
        COMMAND gzip -9nkf ${manPage}
        DEPENDS ${manPage}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${manPage} ${manPage}.gz)
endfunction()
