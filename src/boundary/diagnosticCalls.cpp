// The calls that tell a host without a console why a call failed, silence the console, and name
// the build.

#include "classifier.h"

#include "boundary/boundary.hpp"

#define CLASSIFIER_TEXT(number) #number
#define CLASSIFIER_VERSION_TEXT(major, minor, patch) \
    CLASSIFIER_TEXT(major) "." CLASSIFIER_TEXT(minor) "." CLASSIFIER_TEXT(patch)

extern "C" CLASSIFIER_API const char* CLASSIFIER_CALL lastFailure(void)
{
    return lastFailureMessage();
}

extern "C" CLASSIFIER_API void CLASSIFIER_CALL setConsoleOutput(std::int32_t enabled)
{
    switchConsoleOutput(enabled != 0);
}

extern "C" CLASSIFIER_API const char* CLASSIFIER_CALL classifierVersion(void)
{
    return CLASSIFIER_VERSION_TEXT(CLASSIFIER_VERSION_MAJOR, CLASSIFIER_VERSION_MINOR, CLASSIFIER_VERSION_PATCH);
}
