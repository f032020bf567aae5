find_package(GTest REQUIRED)
include(GoogleTest)

# A GoogleTest suite: an executable of the given sources, with the shared test support, run by
# CTest one test case at a time.
function(add_gtest name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE testSupport classifierWarnings GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
