// How an image file is read: every image as OpenCV's colour reader gives it, except one that shows
// transparency, which comes flattened over white.

#include "inference/imageFile.hpp"
#include "pngFile.hpp"
#include "scratch.hpp"
#include "t10kDigits.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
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

// EXIF data of one entry, the orientation (1 as stored; 6 "rotate 90 degrees clockwise to
// show"), in either byte order.
std::string exifOrientedAs(int orientation, bool bigEndian = true)
{
    const auto twoBytes = [&](int value) {
        const std::string high{char(value >> 8), char(value & 0xff)};
        return bigEndian ? high : std::string{high[1], high[0]};
    };
    const auto fourBytes = [&](int value) {
        return bigEndian ? twoBytes(0) + twoBytes(value) : twoBytes(value) + twoBytes(0);
    };
    return (bigEndian ? "MM" : "II") + twoBytes(42) + fourBytes(8) + twoBytes(1) +
           twoBytes(0x0112) + twoBytes(3) + fourBytes(1) + twoBytes(orientation) + twoBytes(0) + fourBytes(0);
}
const std::string rotatedExif = exifOrientedAs(6);

// The file OpenCV's writer makes under a name, for the formats it writes to files only.
std::string writtenFile(const std::string& extension, const std::vector<cv::Mat>& pages)
{
    const ScratchDir dir;
    const std::string path = (dir.path() / ("written" + extension)).string();
    if (!(pages.size() == 1 ? cv::imwrite(path, pages[0]) : cv::imwrite(path, pages)))
        throw std::runtime_error("cannot write " + extension);
    return readFile(path);
}

// The PNG with nine chunks of 8,000,000 zeros that no reader knows (libpng's largest), 72 MB,
// right after its header.
std::string paddedPastTheWholeReadLimit(const std::string& png)
{
    const std::string padding = pngChunk("zzZz", std::string(8'000'000, '\0'));
    std::string paddings;
    for (int chunk = 0; chunk < 9; ++chunk)
        paddings += padding;
    return withChunkAfterHeader(png, paddings);
}

cv::Mat asFloats(const cv::Mat& image)
{
    cv::Mat levels;
    image.convertTo(levels, CV_32F, 1.0 / 255);
    return levels;
}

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
    {"grey16BitPng", "grey16.png", [] { return encoded(".png", randomImage(5, 7, CV_16UC1, 65536, 9)); }, nullptr},
    {"colour16BitTiff", "deep.tiff", [] { return encoded(".tiff", randomImage(5, 7, CV_16UC3, 65536, 10)); }, nullptr},
    {"multiPageTiff", "pages.tiff",
     [] { return writtenFile(".tiff", {randomImage(6, 4, CV_8UC3, 256, 11), randomImage(3, 9, CV_8UC3, 256, 12)}); },
     nullptr},
    {"pgm", "grey.pgm", [] { return encoded(".pgm", randomImage(5, 7, CV_8UC1, 256, 13)); }, nullptr},
    {"ppm", "colour.ppm", [] { return encoded(".ppm", randomImage(5, 7, CV_8UC3, 256, 14)); }, nullptr},
    {"jpeg2000", "photo.jp2", [] { return encoded(".jp2", randomImage(64, 64, CV_8UC3, 256, 15)); }, nullptr},
    // Larger than is read whole: OpenCV reads the opened file through a name.
    {"pngPaddedToSeventyTwoMegabytes", "padded.png",
     [] { return paddedPastTheWholeReadLimit(encoded(".png", randomImage(5, 7, CV_8UC3, 256, 21))); }, nullptr},
    {"transparentPngPaddedToSeventyTwoMegabytes", "paddedAlpha.png",
     [] { return paddedPastTheWholeReadLimit(encoded(".png", partlyTransparent(CV_8U))); },
     [] { return overWhite(partlyTransparent(CV_8U)); }},
    // The formats OpenCV decodes from named files only.
    {"radianceHdr", "light.hdr", [] { return writtenFile(".hdr", {asFloats(randomImage(5, 7, CV_8UC3, 256, 16))}); }, nullptr},
    {"pfm", "floats.pfm", [] { return writtenFile(".pfm", {asFloats(randomImage(5, 7, CV_8UC3, 256, 17))}); }, nullptr},
    {"sunRaster", "sun.ras", [] { return writtenFile(".ras", {randomImage(5, 7, CV_8UC3, 256, 18)}); }, nullptr},
    {"openExr", "film.exr", [] { return writtenFile(".exr", {asFloats(randomImage(5, 7, CV_8UC3, 256, 19))}); }, nullptr},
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

void setEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// OpenCV's decoders that cannot read memory have cv::imdecode write the bytes to a temporary file
// in $OPENCV_TEMP_PATH. While one of these lives, that is a folder that does not exist: such a
// decoding fails instead.
class NoTemporaryFolder {
public:
    explicit NoTemporaryFolder(const ScratchDir& dir)
    {
        const char* before = std::getenv("OPENCV_TEMP_PATH");
        before_ = before != nullptr ? before : "";
        setEnvironment("OPENCV_TEMP_PATH", (dir.path() / "no such folder").string());
    }
    ~NoTemporaryFolder() { setEnvironment("OPENCV_TEMP_PATH", before_); }
    NoTemporaryFolder(const NoTemporaryFolder&) = delete;
    NoTemporaryFolder& operator=(const NoTemporaryFolder&) = delete;

private:
    std::string before_;
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {
protected:
    ScratchDir dir;
};

std::vector<uchar> asBuffer(const std::string& bytes)
{
    return {bytes.begin(), bytes.end()};
}

TEST(TemporaryFileTest, withoutATemporaryFolderOpenCVDecodesARadianceFileFromMemoryNot)
{
    const ScratchDir dir;
    const std::string bytes = writtenFile(".hdr", {asFloats(randomImage(5, 7, CV_8UC3, 256, 16))});
    ASSERT_FALSE(cv::imdecode(asBuffer(bytes), cv::IMREAD_COLOR).empty());
    const NoTemporaryFolder noTemporaryFolder(dir);
    EXPECT_TRUE(cv::imdecode(asBuffer(bytes), cv::IMREAD_COLOR).empty());
}

TEST_P(ReadTest, givesThePixelsAViewerShowsWithoutATemporaryFile)
{
    if (!cv::haveImageWriter(GetParam().fileName))
        GTEST_SKIP() << "this OpenCV has no codec for " << GetParam().fileName;
    const std::string path = (dir.path() / GetParam().fileName).string();
    writeFile(path, GetParam().bytes());
    const cv::Mat read = [&] {
        const NoTemporaryFolder noTemporaryFolder(dir);
        return readImage(FilePath(path.c_str()));
    }();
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

// --- A grey PNG read in its one channel, as predict reads it.

struct GreyCase {
    const char* name;
    std::function<std::string()> bytes;
    bool keptGrey;  // read in one channel; otherwise exactly as the colour read
    friend void PrintTo(const GreyCase& item, std::ostream* os) { *os << item.name; }
};

std::string greyPngWith(const std::string& chunk)
{
    return withChunkAfterHeader(encoded(".png", randomImage(9, 6, CV_8UC1, 256, 30)), chunk);
}

const GreyCase greyCases[] = {
    {"grey", [] { return encoded(".png", randomImage(29, 41, CV_8UC1, 256, 31)); }, true},
    {"grey16Bit", [] { return encoded(".png", randomImage(5, 7, CV_16UC1, 65536, 32)); }, true},
    {"greyOneBit", [] { return encoded(".png", randomImage(5, 11, CV_8UC1, 2, 33) * 255, {cv::IMWRITE_PNG_BILEVEL, 1}); },
     true},
    {"greyWithATransparentLevel", [] { return greyPngWith(pngChunk("tRNS", std::string{0, char(100)})); }, true},
    {"greyTurnedByExif", [] { return greyPngWith(pngChunk("eXIf", rotatedExif)); }, true},
    {"greyWithGamma", [] { return greyPngWith(pngChunk("gAMA", std::string{0, 0, char(0x86), char(0xa0)})); }, true},
    {"colour", [] { return encoded(".png", randomImage(5, 7, CV_8UC3, 256, 34)); }, false},
    {"opaqueGreyAlpha", [] { return encodePng(greyAndAlpha(opaque(partlyTransparent(CV_8U))), pngGreyAlpha); }, false},
    {"greyJpeg", [] { return encoded(".jpg", randomImage(8, 8, CV_8UC1, 256, 35)); }, false},
    {"pgm", [] { return encoded(".pgm", randomImage(5, 7, CV_8UC1, 256, 36)); }, false},
};

class GreyPngTest : public ::testing::TestWithParam<GreyCase> {
protected:
    ScratchDir dir;
};

// Its levels are those that the colour read repeats in its three channels, and so what the grey
// conversion of that read gives; any other image is read as before.
TEST_P(GreyPngTest, keptGreyHasTheLevelsOfTheColourRead)
{
    const std::string path = (dir.path() / "image").string();
    writeFile(path, GetParam().bytes());
    const cv::Mat colour = readImage(FilePath(path.c_str()));
    const cv::Mat kept = readImage(FilePath(path.c_str()), GreyPng::keptGrey);
    ASSERT_EQ(colour.type(), CV_8UC3);
    ASSERT_EQ(kept.size(), colour.size());
    if (!GetParam().keptGrey) {
        ASSERT_EQ(kept.type(), CV_8UC3);
        EXPECT_EQ(cv::norm(kept, colour, cv::NORM_INF), 0);
        return;
    }
    ASSERT_EQ(kept.type(), CV_8UC1);
    cv::Mat repeated, converted;
    cv::merge(std::vector<cv::Mat>{kept, kept, kept}, repeated);
    EXPECT_EQ(cv::norm(repeated, colour, cv::NORM_INF), 0);
    cv::cvtColor(colour, converted, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::norm(kept, converted, cv::NORM_INF), 0);
    const std::string bytes = GetParam().bytes();
    EXPECT_EQ(cv::norm(decodeImage(bytes, GreyPng::keptGrey), kept, cv::NORM_INF), 0);
}

INSTANTIATE_TEST_SUITE_P(ImageFile, GreyPngTest, ::testing::ValuesIn(greyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Transparency with an EXIF orientation, and a transparency chunk after many others.

// An RGBA PNG whose alpha is full but for one pixel of 254, with an eXIf chunk before or after
// its image data. Flattening moves that pixel by at most one level, so what a viewer shows is
// OpenCV's colour read of the file, turned by OpenCV, within one level.
std::string nearlyOpaquePngWithExif(const std::string& exif, bool afterImageData)
{
    cv::Mat bgra = opaque(randomImage(4, 10, CV_8UC4, 256, 20));
    bgra.at<cv::Vec4b>(1, 2)[3] = 254;
    const std::string png = encoded(".png", bgra);
    if (!afterImageData)
        return withChunkAfterHeader(png, pngChunk("eXIf", exif));
    const std::size_t end = png.size() - 12;  // the IEND chunk
    return png.substr(0, end) + pngChunk("eXIf", exif) + png.substr(end);
}

struct TransparencyCase {
    const char* name;
    std::function<std::string()> bytes;
    std::function<cv::Mat(const std::string& path)> shown;
    friend void PrintTo(const TransparencyCase& item, std::ostream* os) { *os << item.name; }
};

cv::Mat colourRead(const std::string& path)
{
    return cv::imread(path, cv::IMREAD_COLOR);
}

// Text chunks before the palette's transparency chunk, more than any limit a reader might set.
std::string paletteWithTransparencyAfterTextChunks(int textChunks)
{
    const std::string palette = pngChunk("PLTE", std::string{char(90), char(10), char(20), char(30), char(200), char(40)});
    std::string texts;
    for (int chunk = 0; chunk < textChunks; ++chunk)
        texts += pngChunk("tEXt", "Comment" + std::string(1, '\0') + "note " + std::to_string(chunk));
    return encodePng(paletteIndices, pngPalette, palette + texts + pngChunk("tRNS", std::string(1, char(64))));
}

std::vector<TransparencyCase> transparencyCases()
{
    std::vector<TransparencyCase> cases;
    static const char* const orientationNames[] = {"", "asStored", "mirrored", "upsideDown", "flipped",
                                                   "transposed", "turnedRight", "transverse", "turnedLeft"};
    static std::vector<std::string> names;
    names.reserve(16);
    const auto add = [&](int orientation, bool bigEndian, bool afterImageData) {
        names.push_back(std::string(orientationNames[orientation]) + (bigEndian ? "" : "LittleEndian") +
                        (afterImageData ? "AfterImageData" : ""));
        cases.push_back({names.back().c_str(),
                         [=] { return nearlyOpaquePngWithExif(exifOrientedAs(orientation, bigEndian), afterImageData); },
                         colourRead});
    };
    for (int orientation = 1; orientation <= 8; ++orientation)
        add(orientation, true, false);
    add(6, false, false);
    add(8, false, false);
    add(6, true, true);
    // Not EXIF at all: OpenCV reads no orientation, and neither may the flattening.
    cases.push_back({"exifWithAWrongMark",
                     [] {
                         std::string exif = exifOrientedAs(6);
                         exif[3] = 41;
                         return nearlyOpaquePngWithExif(exif, false);
                     },
                     colourRead});
    cases.push_back({"paletteTransparencyAfter70TextChunks", [] { return paletteWithTransparencyAfterTextChunks(70); },
                     [](const std::string&) { return overWhite(paletteAsBgra(64)); }});
    cases.push_back({"paletteTransparencyAfter1000TextChunks", [] { return paletteWithTransparencyAfterTextChunks(1000); },
                     [](const std::string&) { return overWhite(paletteAsBgra(64)); }});
    return cases;
}

class TransparencyTest : public ::testing::TestWithParam<TransparencyCase> {
protected:
    ScratchDir dir;
};

TEST_P(TransparencyTest, isFlattenedAndTurnedAsOpenCVTurnsTheOpaque)
{
    const std::string path = (dir.path() / "image.png").string();
    writeFile(path, GetParam().bytes());
    const cv::Mat read = readImage(FilePath(path.c_str()));
    const cv::Mat expected = GetParam().shown(path);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_LE(cv::norm(read, expected, cv::NORM_INF), 1);
}

INSTANTIATE_TEST_SUITE_P(ImageFile, TransparencyTest, ::testing::ValuesIn(transparencyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// --- The files people bring, read as by name before: the samples and MNIST's test digits.

namespace {

// Whether the file shows transparency: it was flattened over white when read by name.
bool showsTransparency(const std::string& path)
{
    const cv::Mat unchanged = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (unchanged.channels() == 4) {
        std::vector<cv::Mat> channels;
        cv::split(unchanged, channels);
        double lowestAlpha = 0;
        cv::minMaxLoc(channels[3], &lowestAlpha);
        return lowestAlpha < (unchanged.depth() == CV_16U ? 65535 : 255);
    }
    return false;
}

// What reading the file by name gave: OpenCV's colour read, or the alpha read flattened.
cv::Mat readByNameAsBefore(const std::string& path)
{
    return showsTransparency(path) ? overWhite(cv::imread(path, cv::IMREAD_UNCHANGED)) : cv::imread(path, cv::IMREAD_COLOR);
}

std::vector<std::string> samplesAndDigits(const ScratchDir& dir, std::size_t digitCount)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(SAMPLES_DIR))
        if (entry.path().extension() != ".md")
            paths.push_back(entry.path().string());
    std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    digits.resize(digitCount);
    const std::vector<std::string> digitPaths = writeDigitPngs(digits, dir.path() / "t10k");
    paths.insert(paths.end(), digitPaths.begin(), digitPaths.end());
    return paths;
}

TEST(SameAsBeforeTest, theSamplesAndTwoThousandTestDigitsGiveThePixelsTheyGaveByName)
{
    const ScratchDir dir;
    const std::vector<std::string> paths = samplesAndDigits(dir, 2000);
    ASSERT_EQ(paths.size(), 40u + 2000u);
    for (const std::string& path : paths) {
        const cv::Mat read = readImage(FilePath(path.c_str()));
        const cv::Mat before = readByNameAsBefore(path);
        ASSERT_FALSE(before.empty()) << path;
        ASSERT_EQ(read.size(), before.size()) << path;
        // The flattening here rounds in double, the library's in float.
        EXPECT_LE(cv::norm(read, before, cv::NORM_INF), showsTransparency(path) ? 1 : 0) << path;
    }
}

}  // namespace
