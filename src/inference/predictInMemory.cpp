#include "classifier.h"

#include "boundary/boundary.hpp"
#include "inference/classifyPicture.hpp"
#include "inference/imageFile.hpp"
#include "inference/pixels.hpp"

#include <limits>
#include <string>
#include <string_view>

namespace {

// The bytes' own fault, naming the argument; empty when none.
std::string bytesArgumentFault(const void* bytes, std::size_t byteCount)
{
    if (bytes == nullptr)
        return "bytes is a null pointer";
    if (byteCount == 0)
        return "byteCount is 0";
    // OpenCV's decoders take the bytes as one row of int-counted columns.
    constexpr std::size_t mostBytes = std::numeric_limits<int>::max();
    if (byteCount > mostBytes)
        return "byteCount " + std::to_string(byteCount) + " is more than the " + std::to_string(mostBytes) +
               " bytes OpenCV decodes from memory";
    // Those decoders would have OpenCV write the bytes to a temporary file.
    if (decodedOnlyFromANamedFile({static_cast<const char*>(bytes), byteCount}))
        return "this format (OpenEXR, Radiance HDR, Sun raster, PFM or DICOM) is read from files only";
    return {};
}

// Sets *scoreCount to 0 first, then refuses with one line naming the call when fault is not empty.
template <class Fault, class Body>
std::int32_t inMemoryCall(const char* callName, float* scores, std::int32_t capacity,
                          std::int32_t* scoreCount, Fault fault, Body body) noexcept
{
    if (scoreCount != nullptr)
        *scoreCount = 0;
    return stopFailuresAtBoundary(callName, [&] {
        if (!scoresArgumentsFit(callName, scores, capacity))
            return -1;
        const std::string why = fault();
        if (!why.empty()) {
            reportFailure(callName, why);
            return -1;
        }
        const ScoresWanted wanted{scores, capacity, scoreCount};
        return classifyPicture(body, &wanted);
    });
}

}  // namespace

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predictImageBytes(const void* bytes, std::size_t byteCount,
                                                                         float* scores, std::int32_t capacity,
                                                                         std::int32_t* scoreCount)
{
    return inMemoryCall(
        "predictImageBytes", scores, capacity, scoreCount, [&] { return bytesArgumentFault(bytes, byteCount); },
        [&] {
            // Said through lastFailure only, as for a file that holds no image.
            cv::Mat picture = decodeImage({static_cast<const char*>(bytes), byteCount}, GreyPng::keptGrey);
            if (picture.empty())
                recordFailure("predictImageBytes", "cannot decode an image from these bytes");
            return picture;
        });
}

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predictPixels(const void* pixels, std::int32_t width,
                                                                     std::int32_t height, std::size_t rowStride,
                                                                     std::int32_t layout, float* scores,
                                                                     std::int32_t capacity,
                                                                     std::int32_t* scoreCount)
{
    const PixelsInMemory picture{pixels, width, height, rowStride, layout};
    return inMemoryCall(
        "predictPixels", scores, capacity, scoreCount, [&] { return pixelsArgumentFault(picture); },
        [&] { return pictureFromPixels(picture); });
}
