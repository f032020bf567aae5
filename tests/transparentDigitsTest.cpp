// Digits saved as an HTML canvas or a paint program with a transparent background saves them:
// black ink, (0, 0, 0), with the ink in the alpha channel. They are answered as the picture a
// viewer shows: black ink on white.

#include "classifier.h"
#include "t10kDigits.hpp"
#include "pngFile.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t digitCount = 400;

// MNIST's digits are light ink on black: the ink level is the opacity.
std::string asRgba(const cv::Mat& digit, const std::filesystem::path& file)
{
    cv::Mat bgra(digit.size(), CV_8UC4, cv::Scalar(0, 0, 0, 0));
    cv::insertChannel(digit, bgra, 3);
    cv::imwrite(file.string(), bgra);
    return file.string();
}

std::string asGreyAlpha(const cv::Mat& digit, const std::filesystem::path& file)
{
    cv::Mat greyAlpha(digit.size(), CV_8UC2, cv::Scalar(0, 0));
    cv::insertChannel(digit, greyAlpha, 1);
    writeFile(file, encodePng(greyAlpha, pngGreyAlpha));
    return file.string();
}

struct CanvasForm {
    const char* name;
    std::function<std::string(const cv::Mat&, const std::filesystem::path&)> save;
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const CanvasForm& form, std::ostream* os) { *os << form.name; }
};

class TransparentDigitsTest : public ::testing::TestWithParam<CanvasForm> {
protected:
    ScratchDir dir;
};

TEST_P(TransparentDigitsTest, areAnsweredAsBlackInkOnWhite)
{
    std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    digits.resize(digitCount);
    captureOutput([] { ASSERT_EQ(initSession(DIGITS_PROTOTXT, DIGITS_CAFFEMODEL), 0); });

    std::size_t same = 0, right = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::string name = std::to_string(i) + ".png";
        const std::string canvas = GetParam().save(digits[i].image, dir.path() / ("canvas-" + name));
        const std::string shown = dir.writeImage("shown-" + name, 255 - digits[i].image);
        const int answer = predict(canvas.c_str());
        same += answer == predict(shown.c_str());
        right += answer == digits[i].label;
    }
    EXPECT_EQ(same, digitCount);
    // Read with the alpha dropped they were black on black: all one answer, about 1 in 10 right.
    EXPECT_GE(right, digitCount * 95 / 100);
}

INSTANTIATE_TEST_SUITE_P(Canvas, TransparentDigitsTest,
                         ::testing::Values(CanvasForm{"rgba", asRgba}, CanvasForm{"greyAlpha", asGreyAlpha}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
