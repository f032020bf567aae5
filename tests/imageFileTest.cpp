// How an image file is read: every image as OpenCV's colour reader gives it, except one that shows
// transparency, which comes flattened over white.

#include "inference/imageFile.hpp"
#include "pngFile.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

std::string encoded(const std::string& extension, const cv::Mat& image, const std::vector<int>& params = {})
{
    std::vector<uchar> bytes;
    if (!cv::imencode(extension, image, bytes, params))
        throw std::runtime_error("cannot encode " + extension);
    return {bytes.begin(), bytes.end()};
}

cv::Mat randomImage(int rows, int cols, int type, double upTo, std::uint64_t seed)
{
    cv::Mat image(rows, cols, type);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, upTo);
    return image;
}

// Blue, green, red and an alpha that is full but for one pixel in each row, at four levels.
cv::Mat partlyTransparent(int depth)
{
    const double full = depth == CV_16U ? 65535 : 255;
    cv::Mat image = randomImage(6, 9, CV_MAKETYPE(depth, 4), full + 1, 5);
    const double levels[] = {0, full / 3, full / 2, full - 1};
    for (int row = 0; row < image.rows; ++row)
        for (int col = 0; col < image.cols; ++col) {
            const double alpha = col == row ? levels[row % 4] : full;
            if (depth == CV_16U)
                image.at<cv::Vec4w>(row, col)[3] = cv::saturate_cast<ushort>(alpha);
            else
                image.at<cv::Vec4b>(row, col)[3] = cv::saturate_cast<uchar>(alpha);
        }
    return image;
}

cv::Mat opaque(cv::Mat bgra)
{
    cv::Mat alpha(bgra.size(), bgra.depth(), cv::Scalar(bgra.depth() == CV_16U ? 65535 : 255));
    cv::insertChannel(alpha, bgra, 3);
    return bgra;
}

// What a viewer shows: each channel c at opacity a over white, a * c + (1 - a) * white, in 8 bits.
cv::Mat overWhite(const cv::Mat& bgra)
{
    const double full = bgra.depth() == CV_16U ? 65535 : 255;
    cv::Mat levels;
    bgra.convertTo(levels, CV_64F, 1.0 / full);
    cv::Mat shown(bgra.size(), CV_8UC3);
    for (int row = 0; row < bgra.rows; ++row)
        for (int col = 0; col < bgra.cols; ++col) {
            const cv::Vec4d pixel = levels.at<cv::Vec4d>(row, col);
            for (int channel = 0; channel < 3; ++channel)
                shown.at<cv::Vec3b>(row, col)[channel] =
                    cv::saturate_cast<uchar>(255 * (pixel[3] * pixel[channel] + 1 - pixel[3]));
        }
    return shown;
}

// Grey with alpha as the PNG holds it, and as the same picture in BGRA.
cv::Mat greyAndAlpha(const cv::Mat& bgra)
{
    cv::Mat grey(bgra.size(), CV_8UC2);
    const int fromTo[] = {0, 0, 3, 1};
    cv::mixChannels(&bgra, 1, &grey, 1, fromTo, 2);
    return grey;
}

cv::Mat asBgra(const cv::Mat& greyAlpha)
{
    cv::Mat bgra(greyAlpha.size(), CV_8UC4);
    const int fromTo[] = {0, 0, 0, 1, 0, 2, 1, 3};
    cv::mixChannels(&greyAlpha, 1, &bgra, 1, fromTo, 4);
    return bgra;
}

// A palette of two entries (dark red, light green); entry 0 has the given opacity.
const cv::Mat paletteIndices = cv::Mat_<uchar>({3, 4}, {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0});

std::string palettePng(int entryZeroOpacity)
{
    const std::string palette = pngChunk("PLTE", std::string{char(90), char(10), char(20), char(30), char(200), char(40)});
    return encodePng(paletteIndices, pngPalette, palette + pngChunk("tRNS", std::string(1, char(entryZeroOpacity))));
}

cv::Mat paletteAsBgra(int entryZeroOpacity)
{
    cv::Mat bgra(paletteIndices.size(), CV_8UC4);
    for (int row = 0; row < bgra.rows; ++row)
        for (int col = 0; col < bgra.cols; ++col)
            bgra.at<cv::Vec4b>(row, col) = paletteIndices.at<uchar>(row, col) == 0
                                               ? cv::Vec4b(20, 10, 90, uchar(entryZeroOpacity))
                                               : cv::Vec4b(40, 200, 30, 255);
    return bgra;
}

// The palette's two colours as an RGB PNG, whose tRNS chunk makes the first one (dark red) fully
// transparent: three 16-bit samples, red first.
std::string colourPngWithATransparentColour()
{
    cv::Mat twoColours;
    cv::cvtColor(paletteAsBgra(255), twoColours, cv::COLOR_BGRA2BGR);
    const std::string darkRed{0, char(90), 0, char(10), 0, char(20)};
    return withChunkAfterHeader(encoded(".png", twoColours), pngChunk("tRNS", darkRed));
}

// EXIF data saying "rotate 90 degrees clockwise to show" (orientation 6), big-endian.
const std::string rotatedExif = std::string("MM\0*\0\0\0\x08\0\x01", 10) +
                                std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + std::string(4, '\0');

std::string jpegWithExif(const cv::Mat& image)
{
    const std::string jpeg = encoded(".jpg", image);
    const std::string app1Data = std::string("Exif\0\0", 6) + rotatedExif;
    const std::size_t length = app1Data.size() + 2;
    const std::string app1 = std::string("\xff\xe1") + char(length >> 8) + char(length) + app1Data;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

struct ReadCase {
    const char* name;
    const char* fileName;
    std::function<std::string()> bytes;
    std::function<cv::Mat()> shown;  // what is read: nullptr for exactly what imread(IMREAD_COLOR) gives
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const ReadCase& item, std::ostream* os) { *os << item.name; }
};

const ReadCase readCases[] = {
    // An image without alpha, or with alpha at full opacity everywhere: OpenCV's colour read.
    {"greyPng", "grey.png", [] { return encoded(".png", randomImage(5, 7, CV_8UC1, 256, 1)); }, nullptr},
    {"colourPng", "colour.png", [] { return encoded(".png", randomImage(5, 7, CV_8UC3, 256, 2)); }, nullptr},
    {"colour16BitPng", "deep.png", [] { return encoded(".png", randomImage(5, 7, CV_16UC3, 65536, 3)); }, nullptr},
    {"jpegTurnedByExif", "turned.jpg", [] { return jpegWithExif(randomImage(8, 16, CV_8UC3, 256, 4)); }, nullptr},
    {"pngTurnedByExif", "turned.png",
     [] { return withChunkAfterHeader(encoded(".png", randomImage(4, 10, CV_8UC3, 256, 6)), pngChunk("eXIf", rotatedExif)); },
     nullptr},
    {"lossyWebp", "photo.webp", [] { return encoded(".webp", randomImage(8, 8, CV_8UC3, 256, 7)); }, nullptr},
    {"bmp", "plain.bmp", [] { return encoded(".bmp", randomImage(5, 7, CV_8UC3, 256, 8)); }, nullptr},
    {"opaqueRgbaPng", "opaque.png", [] { return encoded(".png", opaque(partlyTransparent(CV_8U))); }, nullptr},
    {"opaqueRgba16BitPng", "opaque16.png", [] { return encoded(".png", opaque(partlyTransparent(CV_16U))); }, nullptr},
    {"opaqueGreyAlphaPng", "opaqueGrey.png",
     [] { return encodePng(greyAndAlpha(opaque(partlyTransparent(CV_8U))), pngGreyAlpha); }, nullptr},
    {"paletteWithOpaqueTransparencyChunk", "opaquePalette.png", [] { return palettePng(255); }, nullptr},
    {"opaqueLosslessWebp", "opaque.webp",
     [] { return encoded(".webp", opaque(partlyTransparent(CV_8U)), {cv::IMWRITE_WEBP_QUALITY, 101}); }, nullptr},
    // An image that shows transparency somewhere: flattened over white.
    {"rgbaPng", "alpha.png", [] { return encoded(".png", partlyTransparent(CV_8U)); },
     [] { return overWhite(partlyTransparent(CV_8U)); }},
    {"rgba16BitPng", "alpha16.png", [] { return encoded(".png", partlyTransparent(CV_16U)); },
     [] { return overWhite(partlyTransparent(CV_16U)); }},
    {"greyAlphaPng", "greyAlpha.png", [] { return encodePng(greyAndAlpha(partlyTransparent(CV_8U)), pngGreyAlpha); },
     [] { return overWhite(asBgra(greyAndAlpha(partlyTransparent(CV_8U)))); }},
    {"paletteWithATransparentEntry", "palette.png", [] { return palettePng(64); },
     [] { return overWhite(paletteAsBgra(64)); }},
    {"colourWithATransparentColour", "transparentColour.png", colourPngWithATransparentColour,
     [] { return overWhite(paletteAsBgra(0)); }},
    {"losslessWebpWithAlpha", "alpha.webp",
     [] { return encoded(".webp", partlyTransparent(CV_8U), {cv::IMWRITE_WEBP_QUALITY, 101}); },
     [] { return overWhite(partlyTransparent(CV_8U)); }},
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    ScratchDir dir;
};

TEST_P(ReadTest, givesThePixelsAViewerShows)
{
    if (!cv::haveImageWriter(GetParam().fileName))
        GTEST_SKIP() << "this OpenCV has no codec for " << GetParam().fileName;
    const std::string path = (dir.path() / GetParam().fileName).string();
    writeFile(path, GetParam().bytes());
    const cv::Mat read = readImage(path.c_str());
    const cv::Mat expected = GetParam().shown ? GetParam().shown() : cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(read.type(), CV_8UC3);
    ASSERT_EQ(read.size(), expected.size());
    // Flattening rounds once, in floating point: a level may land on either side of a half.
    const double allowed = GetParam().shown ? 1 : 0;
    EXPECT_LE(cv::norm(read, expected, cv::NORM_INF), allowed);
}

INSTANTIATE_TEST_SUITE_P(ImageFile, ReadTest, ::testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
