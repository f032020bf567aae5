// The bundled model, through the library's whole preparation path, on MNIST's 10,000 test digits
// written as the PNG files a user would bring, in the forms of tools/digit_forms.py
// (digitForms.hpp).

#include "classifier.h"
#include "digitForms.hpp"
#include "scratch.hpp"
#include "t10kDigits.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace {

constexpr std::size_t t10kCount = 10000;

class T10kAccuracy : public testing::TestWithParam<DigitForm> {};

TEST_P(T10kAccuracy, isAtLeastTheFigureTheModelDocuments)
{
    const DigitForm& form = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Forms, T10kAccuracy, testing::ValuesIn(digitForms()),
                         [](const testing::TestParamInfo<DigitForm>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
