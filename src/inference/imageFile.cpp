#include "inference/imageFile.hpp"

#include "inference/exifOrientation.hpp"
#include "inference/pngChunks.hpp"
#include "inference/transparency.hpp"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cctype>
#include <functional>
#include <string>

namespace {

bool startsWith(std::string_view bytes, std::string_view start)
{
    return bytes.substr(0, start.size()) == start;
}

}  // namespace

// OpenCV picks the first decoder whose signature the bytes begin with, so bytes that none of
// these signatures fits never reach a decoder that needs a file. (Jasper's JPEG 2000 decoder
// needs one too; none of the OpenCV builds this library is made with has it: they read JPEG 2000
// with OpenJPEG, from memory.)
bool decodedOnlyFromANamedFile(std::string_view bytes)
{
    const bool openExr = startsWith(bytes, "\x76\x2f\x31\x01");
    const bool radiance = startsWith(bytes, "#?RGBE") || startsWith(bytes, "#?RADIANCE");
    const bool sunRaster = startsWith(bytes, "\x59\xa6\x6a\x95");
    const bool pfm = bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == 'f' || bytes[1] == 'F') &&
                     std::isspace(static_cast<unsigned char>(bytes[2]));
    constexpr std::size_t dicomPreamble = 128;
    const bool dicom = bytes.size() >= dicomPreamble + 4 && bytes.substr(dicomPreamble, 4) == "DICM";
    return openExr || radiance || sunRaster || pfm || dicom;
}

namespace {

// Files up to this size are read whole and decoded from memory. A larger one (a huge image, or
// one padded to be slow) is decoded by OpenCV through a name that reaches the open file, which
// reads it bit by bit, as it always has, instead of holding it all.
constexpr std::size_t wholeReadLimit = std::size_t(64) << 20;

// How a file's bytes become pixels, given cv::imread's flags.
using Decoder = std::function<cv::Mat(int flags)>;

// cv::imread's flags for an image read the usual way. A grey PNG read grey has the levels of
// the colour read's channels: OpenCV's PNG decoder sets up the same transformations for both,
// but for repeating the grey (its conversion of colour to grey leaves grey rows alone).
int usualFlags(std::string_view firstBytes, GreyPng greyPng)
{
    return greyPng == GreyPng::keptGrey && isGreyPng(firstBytes) ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR;
}

// Only an image that shows transparency is decoded with its alpha and flattened; an opaque one
// is decoded again the usual way, so that its pixels are exactly those of every other. The
// first bytes tell which may show it.
cv::Mat decodeAsShown(std::string_view firstBytes, GreyPng greyPng, const Decoder& decode)
{
    if (alphaMayExist(firstBytes)) {
        const cv::Mat decoded = decode(cv::IMREAD_UNCHANGED);
        if (decoded.empty())
            return decoded;
        const cv::Mat flattened = flattenedIfTransparent(decoded);
        if (!flattened.empty())
            return turnedAsExifSays(flattened, firstBytes);
    }
    return decode(usualFlags(firstBytes, greyPng));
}

cv::Mat decodeFromMemory(std::string_view bytes, int flags)
{
    const cv::Mat buffer(1, int(bytes.size()), CV_8U, const_cast<char*>(bytes.data()));
    return cv::imdecode(buffer, flags);
}

}  // namespace

cv::Mat decodeImage(std::string_view bytes, GreyPng greyPng)
{
    // OpenCV's decoders take no empty buffer; an empty file is no image.
    if (bytes.empty())
        return {};
    return decodeAsShown(bytes, greyPng, [&](int flags) { return decodeFromMemory(bytes, flags); });
}

cv::Mat readImage(const FilePath& path, GreyPng greyPng)
{
    const OpenedFile file(path);
    if (file.state() == OpenedFile::State::cannotOpen)
        CV_LOG_WARNING(nullptr, "predict('" << path.shown() << "'): can't open/read file: " << file.reason());
    if (file.state() != OpenedFile::State::isAFile)
        return {};
    const std::string firstBytes = file.readUpTo(wholeReadLimit);
    if (firstBytes.empty())
        return {};
    if (firstBytes.size() <= wholeReadLimit && !decodedOnlyFromANamedFile(firstBytes))
        return decodeImage(firstBytes, greyPng);
    const std::string name = file.nameReachingIt();
    if (name.empty())
        return {};
    return decodeAsShown(firstBytes, greyPng, [&](int flags) { return cv::imread(name, flags); });
}
