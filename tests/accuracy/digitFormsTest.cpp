// tools/digit_forms.py and digitForms.hpp give the same images, form by form and digit by digit,
// so that the figures the accuracy test holds are those of the files the tool writes. The tool
// runs under Debian's python3, which has the OpenCV the tests use.

#include "digitForms.hpp"
#include "scratch.hpp"
#include "t10kDigits.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <string>

namespace {

class DigitForms : public testing::TestWithParam<DigitForm> {};

// The tool's files of the form are the images rendered here: the accuracy test's figures are
// the tool's.
TEST_P(DigitForms, rendersTheImagesThatDigitFormsWrites)
{
    const DigitForm& form = GetParam();
    const ScratchDir dir;
    // -B: the tool's imports leave no bytecode in the source tree.
    const std::string command = "/usr/bin/python3 -B '" DIGIT_FORMS_TOOL "' '" T10K_IMAGES "' '"
                                T10K_LABELS "' '" + dir.path().string() + "' " + form.toolName;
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

INSTANTIATE_TEST_SUITE_P(Forms, DigitForms, testing::ValuesIn(digitForms()),
                         [](const testing::TestParamInfo<DigitForm>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
