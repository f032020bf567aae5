# Writes the page's style sheet into a C++ source as one string, at build time:
#   cmake -DCSS=page.css -DSOURCE=styleSheet.cpp -P embedStyleSheet.cmake
file(READ ${CSS} css)
# The raw string ends at the first )css" it meets.
string(FIND "${css}" ")css\"" end)
if(NOT end EQUAL -1)
    message(FATAL_ERROR "${CSS} holds )css\", which would end the string early")
endif()
cmake_path(GET CSS FILENAME cssName)
file(WRITE ${SOURCE} "// Made from ${cssName} by embedStyleSheet.cmake: edit that file instead.\n"
                     "#include \"report/page/styleSheet.hpp\"\n\n"
                     "const char* const styleSheet = R\"css(\n${css})css\";\n")
