// Windows' wide-character forms of the path calls: the names are UTF-16, opened through
// _wopen, so a name outside the ANSI code page still reaches its file.

#include "classifier.h"

#include "inference/classifyPicture.hpp"
#include "session/initSessionCall.hpp"

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL initSessionW(const wchar_t* prototxtPath,
                                                                    const wchar_t* caffemodelPath)
{
    return initSessionCall(prototxtPath, caffemodelPath);
}

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predictW(const wchar_t* imagePath)
{
    return predictCall(imagePath);
}

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predictScoresW(const wchar_t* imagePath, float* scores,
                                                                      std::int32_t capacity,
                                                                      std::int32_t* scoreCount)
{
    return predictScoresCall(imagePath, scores, capacity, scoreCount);
}
