/* A stand-in for the Windows DLL: the three calls defined through the header's export macros. */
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

CLASSIFIER_API int32_t CLASSIFIER_CALL predictScores(const char* imagePath, float* scores,
                                                     int32_t capacity, int32_t* scoreCount)
{
    (void)imagePath;
    (void)scores;
    (void)capacity;
    if (scoreCount)
        *scoreCount = 0;
    return -1;
}
