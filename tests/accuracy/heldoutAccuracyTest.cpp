// The bundled model, through the library's whole preparation path, on the 2,000 held-out digits
// written as the PNG files a user would bring.

#include "classifier.h"
#include "heldoutDigits.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace {

// The figure models/README.md gives: 99.20 %. The preparation is deterministic, so any loss is a
// change in the library, the model or OpenCV.
constexpr std::size_t documentedCorrect = 1984;
constexpr std::size_t heldoutCount = 2000;

TEST(HeldoutAccuracy, isAtLeastTheFigureTheModelDocuments)
{
    const ScratchDir dir;
    const std::vector<Digit> digits = readHeldoutDigits(HELDOUT_IMAGES, HELDOUT_LABELS);
    ASSERT_EQ(digits.size(), heldoutCount);
    const std::vector<std::string> files = writeDigitPngs(digits, dir.path());
    ASSERT_EQ(initSession(DIGITS_PROTOTXT, DIGITS_CAFFEMODEL), 0);

    std::size_t correct = 0;
    for (std::size_t i = 0; i < digits.size(); ++i)
        correct += predict(files[i].c_str()) == digits[i].label;

    std::cout << "held-out accuracy " << 100.0 * correct / heldoutCount << " % (" << correct
              << " of " << heldoutCount << ")\n";
    EXPECT_GE(correct, documentedCorrect);
}

}  // namespace
