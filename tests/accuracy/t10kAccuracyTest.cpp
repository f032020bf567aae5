// The bundled model, through the library's whole preparation path, on MNIST's 10,000 test digits
// written as the PNG files a user would bring: as MNIST has them and as black ink on white.

#include "classifier.h"
#include "t10kDigits.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

constexpr std::size_t t10kCount = 10000;

struct Form {
    const char* name;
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

INSTANTIATE_TEST_SUITE_P(
    Forms, T10kAccuracy,
    testing::Values(Form{"asIs", [](const cv::Mat& digit) { return digit; }, 9951},
                    Form{"inverted", [](const cv::Mat& digit) { return cv::Mat(255 - digit); },
                         9957}),
    [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
