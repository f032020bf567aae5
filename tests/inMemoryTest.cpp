// Images from memory: an image file's bytes, and decoded pixels in the layouts hosts hold, are
// answered exactly as predictScores answers the file on disk.

#include "classifier.h"
#include "scratch.hpp"
#include "t10kDigits.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Compares the ways into the classifier by reducing each call to one value, an answer of class and
// scores, that can be tested for equality. The helpers for a path, for file bytes and for pixels
// go through the same wrapper, so they differ only in the library call they make. The path's
// answer is the reference, and the tests take pictures from the samples and MNIST digits, decode
// or rearrange them, and expect the identical answer. A last table feeds refused arguments and
// checks the return value, the score count and the printed line. The fixture opens the session
// first, because every test here calls predictions on it.
struct Answer {
    std::int32_t classId;
    std::vector<float> scores;
    bool operator==(const Answer& other) const { return classId == other.classId && scores == other.scores; }
    friend std::ostream& operator<<(std::ostream& os, const Answer& answer)
    {
        os << answer.classId << " [";
        for (const float score : answer.scores)
            os << ' ' << score;
        return os << " ]";
    }
};

// The capacity offered to each call. It must be no less than the model's number of scores, or the
// answers would not hold the complete list.
constexpr std::int32_t room = 16;

Answer answerOf(const std::function<std::int32_t(float*, std::int32_t, std::int32_t*)>& call)
{
    // Filled with -1 so that a slot the call counts but does not write shows up as -1 in the
    // comparison and in the printed answer.
    std::vector<float> scores(room, -1.0f);
    std::int32_t count = -1;
    const std::int32_t classId = call(scores.data(), room, &count);
    // Cuts the list to what the call reported: a count of 10 leaves 10 of the 16 slots, and a
    // count of 0 leaves an empty list. A count still at -1, or any other negative one, is taken as
    // 0, since converting it to size_t would ask for a huge vector.
    scores.resize(std::size_t(std::max(count, 0)));
    return {classId, scores};
}

Answer byPath(const std::string& path)
{
    return answerOf([&](float* scores, std::int32_t capacity, std::int32_t* count) {
        return predictScores(path.c_str(), scores, capacity, count);
    });
}

Answer byBytes(const std::string& bytes)
{
    return answerOf([&](float* scores, std::int32_t capacity, std::int32_t* count) {
        return predictImageBytes(bytes.data(), bytes.size(), scores, capacity, count);
    });
}

Answer byPixels(const cv::Mat& pixels, classifierPixelLayout layout)
{
    return answerOf([&](float* scores, std::int32_t capacity, std::int32_t* count) {
        // The stride comes from the matrix's step, not from width times channels, so that a matrix
        // with padded rows is described correctly.
        return predictPixels(pixels.data, pixels.cols, pixels.rows, pixels.step, layout, scores, capacity, count);
    });
}

class InMemoryTest : public ::testing::Test {
protected:
    // Runs once for each suite, and the suites derived from this fixture inherit it. The assertion
    // sits in a lambda returning void, as ASSERT_EQ requires; its failure leaves the lambda only.
    static void SetUpTestSuite()
    {
        captureOutput([] { ASSERT_EQ(initSession(DIGITS_PROTOTXT, DIGITS_CAFFEMODEL), 0); });
    }

    // The samples, and the first 2,000 of MNIST's test digits as PNG files.
    std::vector<std::string> samplesAndDigits() const
    {
        std::vector<std::string> paths;
        // Every entry but the .md files counts as a picture, so a new sample also changes the
        // total that the test of file bytes expects: 40 samples and 2,000 digits.
        for (const auto& entry : std::filesystem::directory_iterator(SAMPLES_DIR))
            if (entry.path().extension() != ".md")
                paths.push_back(entry.path().string());
        std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
        digits.resize(2000);
        const std::vector<std::string> digitPaths = writeDigitPngs(digits, dir.path() / "t10k");
        paths.insert(paths.end(), digitPaths.begin(), digitPaths.end());
        return paths;
    }

    ScratchDir dir;
};

TEST_F(InMemoryTest, theBytesOfEachFileAreAnsweredAsTheFileIs)
{
    const std::vector<std::string> paths = samplesAndDigits();
    ASSERT_EQ(paths.size(), 2040u);
    for (const std::string& path : paths) {
        const Answer expected = byPath(path);
        // Without this check, two failed calls would both give -1 with no scores, compare equal
        // and pass.
        ASSERT_GE(expected.classId, 0) << path;
        EXPECT_EQ(byBytes(readFile(path)), expected) << path;
    }
}

// OpenCV's decoding as a host makes it: colour, or with alpha when the file has it.
cv::Mat decodedByOpenCV(const std::string& path, classifierPixelLayout* layout)
{
    const cv::Mat withAlpha = cv::imread(path, cv::IMREAD_UNCHANGED);
    *layout = withAlpha.channels() == 4 ? CLASSIFIER_BGRA : CLASSIFIER_BGR;
    // A file without alpha is decoded a second time, because the unchanged read may give one
    // channel or 16 bits, while the BGR layout needs three channels of 8 bits.
    return withAlpha.channels() == 4 ? withAlpha : cv::imread(path, cv::IMREAD_COLOR);
}

TEST_F(InMemoryTest, thePixelsOpenCVDecodesFromEachFileAreAnsweredAsTheFileIs)
{
    for (const std::string& path : samplesAndDigits()) {
        classifierPixelLayout layout{};
        const cv::Mat pixels = decodedByOpenCV(path, &layout);
        EXPECT_EQ(byPixels(pixels, layout), byPath(path)) << path;
    }
}

// --- Each layout, with rows farther apart than their pixels.

struct Layout {
    const char* name;
    classifierPixelLayout layout;
    // A negative value means no conversion. Zero could not serve for that, as OpenCV's conversion
    // codes start at 0.
    int conversion;  // from blue-green-red-alpha
    friend void PrintTo(const Layout& item, std::ostream* os) { *os << item.name; }
};

const Layout layouts[] = {
    {"grey", CLASSIFIER_GREY, cv::COLOR_BGRA2GRAY}, {"bgr", CLASSIFIER_BGR, cv::COLOR_BGRA2BGR},
    {"rgb", CLASSIFIER_RGB, cv::COLOR_BGRA2RGB},    {"bgra", CLASSIFIER_BGRA, -1},
    {"rgba", CLASSIFIER_RGBA, cv::COLOR_BGRA2RGBA},
};

// The pixels in rows of 13 bytes more than they need, those bytes a pattern that would show.
cv::Mat inWideRows(const cv::Mat& pixels)
{
    const int padding = 13;
    cv::Mat wide(pixels.rows, pixels.cols * pixels.channels() + padding, CV_8U, cv::Scalar(0x5a));
    // The view covers only the pixel bytes of each row, and reshape gives it its channels back
    // while the step stays that of the wide matrix. For 28 BGR pixels a row has 84 bytes and the
    // step is 97.
    cv::Mat rows = wide(cv::Rect(0, 0, pixels.cols * pixels.channels(), pixels.rows)).reshape(pixels.channels());
    // The destination already has the right size and type for 8-bit pixels, so copyTo writes into
    // the wide buffer. With another depth it would allocate a new matrix and the padding would be
    // lost.
    pixels.copyTo(rows);
    // The returned view shares ownership of the buffer, which therefore outlives the local wide
    // matrix.
    return rows;
}

class LayoutTest : public InMemoryTest, public ::testing::WithParamInterface<Layout> {};

// The samples in colour for the colour layouts, where a channel out of order changes the grey;
// for grey, digits, which are grey.
std::vector<std::string> picturesFor(const Layout& layout, const ScratchDir& dir)
{
    if (layout.layout == CLASSIFIER_GREY) {
        std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
        digits.resize(100);
        return writeDigitPngs(digits, dir.path() / "t10k");
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(SAMPLES_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.find("-colour-") != std::string::npos || name.find("-photo-") != std::string::npos)
            paths.push_back(entry.path().string());
    }
    return paths;
}

TEST_P(LayoutTest, givesTheAnswerOfTheFileWithWideRows)
{
    const std::vector<std::string> paths = picturesFor(GetParam(), dir);
    // Guards against a loop over few or no pictures, for instance after samples are renamed and
    // the name filter finds nothing.
    ASSERT_GE(paths.size(), 15u);
    for (const std::string& path : paths) {
        cv::Mat bgra;
        // The colour read drops any alpha and the conversion sets it to 255, so the alpha layouts
        // are opaque here.
        cv::cvtColor(cv::imread(path, cv::IMREAD_COLOR), bgra, cv::COLOR_BGR2BGRA);
        cv::Mat inLayout = bgra;
        if (GetParam().conversion >= 0)
            cv::cvtColor(bgra, inLayout, GetParam().conversion);
        const cv::Mat wide = inWideRows(inLayout);
        // Confirms that the rows really are padded, without which the test would pass on packed
        // pixels and prove nothing about the stride.
        ASSERT_GT(wide.step, std::size_t(wide.cols * wide.channels()));
        EXPECT_EQ(byPixels(wide, GetParam().layout), byPath(path)) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Pixels, LayoutTest, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InMemoryTest, alphaIsFlattenedOverWhiteAsInTheFile)
{
    // Black ink in the alpha channel, as a canvas saves a digit.
    std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    digits.resize(20);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        cv::Mat bgra(digits[i].image.size(), CV_8UC4, cv::Scalar(0, 0, 0, 0));
        // The digit's levels become the alpha of an all-black picture. Over white, a level of 0
        // gives 255, 100 gives 155 and 255 gives 0. If alpha were ignored, the whole picture would
        // be black.
        cv::insertChannel(digits[i].image, bgra, 3);
        const std::string path = dir.writeImage(std::to_string(i) + ".png", bgra);
        cv::Mat rgba;
        cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
        EXPECT_EQ(byPixels(inWideRows(bgra), CLASSIFIER_BGRA), byPath(path)) << path;
        EXPECT_EQ(byPixels(inWideRows(rgba), CLASSIFIER_RGBA), byPath(path)) << path;
    }
}

// --- Arguments outside the contract: -1, one line naming the call, no scores.

struct BadArguments {
    const char* name;
    std::function<std::int32_t(std::int32_t* scoreCount)> call;
    std::string line;
    friend void PrintTo(const BadArguments& item, std::ostream* os) { *os << item.name; }
};

// Holds four bytes only, though several cases announce more, such as 2^31 bytes or three rows.
// Those calls must be refused before anything is read through the pointer.
const unsigned char onePixel[4] = {0, 0, 0, 255};
float scores[10];

std::string radianceFile()
{
    cv::Mat light(4, 4, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
    const ScratchDir dir;
    // The return value is built before the scratch folder's object is destroyed, so the bytes are
    // read while the folder is still there.
    return readFile(dir.writeImage("light.hdr", light));
}

const BadArguments badArguments[] = {
    {"nullBytes", [](std::int32_t* count) { return predictImageBytes(nullptr, 10, scores, 10, count); },
     "predictImageBytes: bytes is a null pointer\n"},
    {"noBytes", [](std::int32_t* count) { return predictImageBytes(onePixel, 0, scores, 10, count); },
     "predictImageBytes: byteCount is 0\n"},
    {"moreBytesThanOpenCVDecodes",
     [](std::int32_t* count) { return predictImageBytes(onePixel, std::size_t(1) << 31, scores, 10, count); },
     "predictImageBytes: byteCount 2147483648 is more than the 2147483647 bytes OpenCV decodes from memory\n"},
    {"bytesOfAFormatReadFromFilesOnly",
     [](std::int32_t* count) {
         const std::string bytes = radianceFile();
         return predictImageBytes(bytes.data(), bytes.size(), scores, 10, count);
     },
     "predictImageBytes: this format (OpenEXR, Radiance HDR, Sun raster, PFM or DICOM) is read from files only\n"},
    {"bytesWithNegativeCapacity", [](std::int32_t* count) { return predictImageBytes(onePixel, 4, scores, -1, count); },
     "predictImageBytes: capacity is negative: -1\n"},
    {"nullPixels", [](std::int32_t* count) { return predictPixels(nullptr, 1, 1, 4, CLASSIFIER_BGRA, scores, 10, count); },
     "predictPixels: pixels is a null pointer\n"},
    {"zeroWidth", [](std::int32_t* count) { return predictPixels(onePixel, 0, 1, 4, CLASSIFIER_BGRA, scores, 10, count); },
     "predictPixels: the size 0 x 1 is not above 0 in both\n"},
    {"negativeHeight", [](std::int32_t* count) { return predictPixels(onePixel, 1, -3, 4, CLASSIFIER_BGRA, scores, 10, count); },
     "predictPixels: the size 1 x -3 is not above 0 in both\n"},
    {"strideShorterThanARow", [](std::int32_t* count) { return predictPixels(onePixel, 2, 1, 7, CLASSIFIER_BGRA, scores, 10, count); },
     "predictPixels: rowStride 7 is less than a row's 8 bytes\n"},
    {"rowsWhoseBytesOverflow",
     [](std::int32_t* count) {
         // With a 64-bit size_t the stride is 2^63, so two rows already wrap round to 0. A plain
         // product of rows and stride would look acceptable, which is why this case exists.
         return predictPixels(onePixel, 1, 3, std::numeric_limits<std::size_t>::max() / 2 + 1, CLASSIFIER_GREY, scores, 10, count);
     },
     "predictPixels: the picture's 3 rows of " + std::to_string(std::numeric_limits<std::size_t>::max() / 2 + 1) +
         " bytes do not fit in memory\n"},
    {"unknownLayout", [](std::int32_t* count) { return predictPixels(onePixel, 1, 1, 4, 0, scores, 10, count); },
     "predictPixels: layout 0 is none of classifierPixelLayout\n"},
    {"layoutPastTheLast", [](std::int32_t* count) { return predictPixels(onePixel, 1, 1, 4, 6, scores, 10, count); },
     "predictPixels: layout 6 is none of classifierPixelLayout\n"},
    {"pixelsWithScoresNull", [](std::int32_t* count) { return predictPixels(onePixel, 1, 1, 4, CLASSIFIER_BGRA, nullptr, 10, count); },
     "predictPixels: scores is a null pointer but capacity is 10\n"},
};

// Deriving from the fixture gives these cases an open session, so that a refusal comes from the
// arguments.
class BadArgumentsTest : public InMemoryTest, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(BadArgumentsTest, areRefusedWithOneLineNamingTheCall)
{
    // Starts at a value no refused call should leave, so the later check for 0 proves that the
    // call wrote the count.
    std::int32_t count = 99;
    const StreamOutput written = captureOutput([&] { EXPECT_EQ(GetParam().call(&count), -1); });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(InMemory, BadArgumentsTest, ::testing::ValuesIn(badArguments),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
