// The bundled model, through the library's whole preparation path, on MNIST's 10,000 test digits
// written as the PNG files a user would bring, in the forms of tools/digit_forms.py (digitForms.hpp
// makes the tool's pixels): as MNIST has them, and black ink on white as is, cropped tight, in a
// wide margin, at low resolution, blurred, thick and thin. Only the photo form, drawn with numpy's
// random numbers, is left to that tool.

#include "classifier.h"
#include "digitForms.hpp"
#include "t10kDigits.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace {

constexpr std::size_t t10kCount = 10000;

struct FormFigure {
    DigitForm form;
    // The figure models/README.md gives. The preparation is deterministic, so any loss is a change
    // in the library, the model or OpenCV.
    std::size_t documentedCorrect;
};

void PrintTo(const FormFigure& figure, std::ostream* out)
{
    *out << figure.form.identifier;
}

class T10kAccuracy : public testing::TestWithParam<FormFigure> {};

TEST_P(T10kAccuracy, isAtLeastTheFigureTheModelDocuments)
{
    const FormFigure& figure = GetParam();
    std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    ASSERT_EQ(digits.size(), t10kCount);
    for (Digit& digit : digits)
        digit.image = figure.form.render(digit.image);
    const ScratchDir dir;
    const std::vector<std::string> files = writeDigitPngs(digits, dir.path());
    ASSERT_EQ(initSession(DIGITS_PROTOTXT, DIGITS_CAFFEMODEL), 0);

    std::size_t correct = 0;
    for (std::size_t i = 0; i < digits.size(); ++i)
        correct += predict(files[i].c_str()) == digits[i].label;

    std::cout << figure.form.identifier << ": accuracy " << 100.0 * correct / t10kCount << " % ("
              << correct << " of " << t10kCount << ")\n";
    EXPECT_GE(correct, figure.documentedCorrect);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, T10kAccuracy,
    testing::Values(FormFigure{digitForm("as-is"), 9957},
                    FormFigure{digitForm("inverted"), 9958},
                    FormFigure{digitForm("tight"), 9918},
                    FormFigure{digitForm("wide"), 9821},
                    FormFigure{digitForm("lowres"), 9870},
                    FormFigure{digitForm("blurred"), 9928},
                    FormFigure{digitForm("thick"), 9912},
                    FormFigure{digitForm("thin"), 9948}),
    [](const testing::TestParamInfo<FormFigure>& info) {
        return std::string(info.param.form.identifier);
    });

}  // namespace
