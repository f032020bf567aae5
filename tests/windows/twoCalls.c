/* A stand-in for the Windows DLL: the two calls defined through the header's export macros. */
#include "classifier.h"

CLASSIFIER_API int32_t CLASSIFIER_CALL initSession(const char* prototxtPath,
                                                   const char* caffemodelPath)
{
    (void)prototxtPath;
    (void)caffemodelPath;
    return 0;
}

CLASSIFIER_API int32_t CLASSIFIER_CALL predict(const char* imagePath)
{
    (void)imagePath;
    return -1;
}
