# The version is said once, in the public header, where C hosts can test it; the build reads it
# from there.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/classifier.h versionLines
     REGEX "^#define CLASSIFIER_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(part MAJOR MINOR PATCH)
    string(REGEX REPLACE ".*CLASSIFIER_VERSION_${part} ([0-9]+).*" "\\1" version_${part} "${versionLines}")
endforeach()
set(classifierHeaderVersion ${version_MAJOR}.${version_MINOR}.${version_PATCH})
