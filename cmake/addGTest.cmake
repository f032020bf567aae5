if(CMAKE_CROSSCOMPILING)
    # No GoogleTest is installed for the target: Debian's source copy (package googletest) is
    # built with the cross compiler.
    set(INSTALL_GTEST OFF)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# A GoogleTest suite: an executable of the given sources, with the shared test support, run by
# CTest one test case at a time, each with the LABELS given.
#   add_gtest(name source... [LABELS label...])
function(add_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 suite "" "" "LABELS")
    add_executable(${name} ${suite_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE testSupport classifierWarnings GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${suite_LABELS}")
endfunction()
