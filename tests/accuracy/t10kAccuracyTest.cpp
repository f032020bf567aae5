// The bundled model, through the library's whole preparation path, on MNIST's 10,000 test digits
// written as the PNG files a user would bring, in the forms of tools/digit_forms.py made with the
// same OpenCV calls (so the same pixels): as MNIST has them, and black ink on white as is, cropped
// tight, in a wide margin, at low resolution, blurred, thick and thin. Only the photo form, drawn
// with numpy's random numbers, is left to that tool. The forms are written twice, here and in the
// tool; a test holds the two to the same images, form by form, digit by digit.

#include "classifier.h"
#include "t10kDigits.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>

namespace {

constexpr std::size_t t10kCount = 10000;

cv::Mat onWhite(const cv::Mat& digit)
{
    return 255 - digit;
}

// The digit cropped to the square around its ink, centred along its shorter side.
cv::Mat tight(const cv::Mat& digit)
{
    const cv::Rect ink = cv::boundingRect(digit);
    if (ink.empty())
        return digit;
    const int side = std::max(ink.width, ink.height);
    cv::Mat square = cv::Mat::zeros(side, side, CV_8UC1);
    digit(ink).copyTo(square(cv::Rect((side - ink.width) / 2, (side - ink.height) / 2, ink.width, ink.height)));
    return onWhite(square);
}

cv::Mat wide(const cv::Mat& digit)
{
    cv::Mat page;
    cv::copyMakeBorder(digit, page, 14, 14, 14, 14, cv::BORDER_CONSTANT, 0);
    return onWhite(page);
}

cv::Mat lowResolution(const cv::Mat& digit)
{
    cv::Mat small, large;
    cv::resize(digit, small, cv::Size(10, 10), 0, 0, cv::INTER_AREA);
    cv::resize(small, large, cv::Size(40, 40), 0, 0, cv::INTER_NEAREST);
    return onWhite(large);
}

cv::Mat blurred(const cv::Mat& digit)
{
    cv::Mat soft;
    cv::GaussianBlur(digit, soft, cv::Size(0, 0), 1.5);
    return onWhite(soft);
}

// Strokes grown or shrunk by radius / 4 px, worked at four times the size.
cv::Mat stroked(const cv::Mat& digit, int radius, bool grow)
{
    cv::Mat big, back;
    cv::resize(digit, big, cv::Size(112, 112), 0, 0, cv::INTER_CUBIC);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    if (grow)
        cv::dilate(big, big, kernel);
    else
        cv::erode(big, big, kernel);
    cv::resize(big, back, cv::Size(28, 28), 0, 0, cv::INTER_AREA);
    return onWhite(back);
}

struct Form {
    const char* name;
    const char* toolName;  // in tools/digit_forms.py
    std::function<cv::Mat(const cv::Mat&)> render;
    // The figure models/README.md gives. The preparation is deterministic, so any loss is a change
    // in the library, the model or OpenCV.
    std::size_t documentedCorrect;
};

void PrintTo(const Form& form, std::ostream* out)
{
    *out << form.name;
}

class T10kAccuracy : public testing::TestWithParam<Form> {};

TEST_P(T10kAccuracy, isAtLeastTheFigureTheModelDocuments)
{
    const Form& form = GetParam();
    std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    ASSERT_EQ(digits.size(), t10kCount);
    for (Digit& digit : digits)
        digit.image = form.render(digit.image);
    const ScratchDir dir;
    const std::vector<std::string> files = writeDigitPngs(digits, dir.path());
    ASSERT_EQ(initSession(DIGITS_PROTOTXT, DIGITS_CAFFEMODEL), 0);

    std::size_t correct = 0;
    for (std::size_t i = 0; i < digits.size(); ++i)
        correct += predict(files[i].c_str()) == digits[i].label;

    std::cout << form.name << ": accuracy " << 100.0 * correct / t10kCount << " % (" << correct
              << " of " << t10kCount << ")\n";
    EXPECT_GE(correct, form.documentedCorrect);
}

// The tool's files of the form are the images rendered here: the figures above are the tool's.
TEST_P(T10kAccuracy, rendersTheImagesThatDigitFormsWrites)
{
    const Form& form = GetParam();
    const ScratchDir dir;
    const std::string command = "/usr/bin/python3 '" DIGIT_FORMS_TOOL "' '" T10K_IMAGES "' '" T10K_LABELS
                                "' '" + dir.path().string() + "' " + form.toolName;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::string file = (dir.path() / form.toolName /
                                  (std::to_string(digits[i].label) + "-" + form.toolName + "-" +
                                   std::to_string(i) + ".png")).string();
        const cv::Mat written = cv::imread(file, cv::IMREAD_UNCHANGED);
        const cv::Mat rendered = form.render(digits[i].image);
        const bool same = written.size() == rendered.size() && written.type() == rendered.type() &&
                          cv::countNonZero(written != rendered) == 0;
        differing += !same;
        EXPECT_TRUE(same || differing > 3) << file;
    }
    EXPECT_EQ(differing, 0u) << form.name;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, T10kAccuracy,
    testing::Values(Form{"asIs", "as-is", [](const cv::Mat& digit) { return digit; }, 9957},
                    Form{"inverted", "inverted", onWhite, 9958},
                    Form{"tight", "tight", tight, 9918},
                    Form{"wide", "wide", wide, 9821},
                    Form{"lowres", "lowres", lowResolution, 9870},
                    Form{"blurred", "blurred", blurred, 9928},
                    Form{"thick", "thick", [](const cv::Mat& digit) { return stroked(digit, 4, true); }, 9912},
                    Form{"thin", "thin", [](const cv::Mat& digit) { return stroked(digit, 2, false); }, 9948}),
    [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
