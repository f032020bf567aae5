/*
 * Renders a digit in the forms the accuracy tests use, and lists them in one table with the count
 * expected of each. The shapes are worked on bright ink over black, because cropping, padding and
 * dilating take zero as background; turning to black on white therefore comes last.
 */
#include "digitForms.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

cv::Mat onWhite(const cv::Mat& digit)
{
    return 255 - digit;
}

// The digit cropped to the square around its ink, centred along its shorter side.
cv::Mat tight(const cv::Mat& digit)
{
    // The smallest rectangle around the non-zero pixels; it is empty for an all-black digit, which
    // has nothing to crop.
    const cv::Rect ink = cv::boundingRect(digit);
    if (ink.empty())
        return digit;
    const int side = std::max(ink.width, ink.height);
    cv::Mat square = cv::Mat::zeros(side, side, CV_8UC1);
    // Ink 8 wide and 20 high gives a side of 20 and starts at column 6; an odd difference leaves
    // the spare column or row at the right or bottom.
    digit(ink).copyTo(square(cv::Rect((side - ink.width) / 2, (side - ink.height) / 2, ink.width, ink.height)));
    return onWhite(square);
}

cv::Mat wide(const cv::Mat& digit)
{
    cv::Mat page;
    // A 28 x 28 digit becomes 56 x 56.
    cv::copyMakeBorder(digit, page, 14, 14, 14, 14, cv::BORDER_CONSTANT, 0);
    return onWhite(page);
}

cv::Mat lowResolution(const cv::Mat& digit)
{
    cv::Mat small, large;
    cv::resize(digit, small, cv::Size(10, 10), 0, 0, cv::INTER_AREA);
    // Each of the 10 x 10 averaged pixels becomes a hard-edged 4 x 4 block.
    cv::resize(small, large, cv::Size(40, 40), 0, 0, cv::INTER_NEAREST);
    return onWhite(large);
}

cv::Mat blurred(const cv::Mat& digit)
{
    cv::Mat soft;
    // With a size of 0 x 0 OpenCV works the kernel size out from the sigma.
    cv::GaussianBlur(digit, soft, cv::Size(0, 0), 1.5);
    return onWhite(soft);
}

// Strokes grown or shrunk by radius / 4 px, worked at four times the size.
cv::Mat stroked(const cv::Mat& digit, int radius, bool grow)
{
    cv::Mat big, back;
    cv::resize(digit, big, cv::Size(112, 112), 0, 0, cv::INTER_CUBIC);
    // Radius 4 gives a 9 x 9 kernel, which moves an edge by 1 px once back at 28 x 28; radius 2
    // moves it by half a pixel.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
    if (grow)
        cv::dilate(big, big, kernel);
    else
        cv::erode(big, big, kernel);
    cv::resize(big, back, cv::Size(28, 28), 0, 0, cv::INTER_AREA);
    return onWhite(back);
}

}  // namespace

const std::vector<DigitForm>& digitForms()
{
    static const std::vector<DigitForm> forms{
        {"asIs", "as-is", [](const cv::Mat& digit) { return digit; }, 9957},
        {"inverted", "inverted", onWhite, 9958},
        {"tight", "tight", tight, 9918},
        {"wide", "wide", wide, 9821},
        {"lowres", "lowres", lowResolution, 9870},
        {"blurred", "blurred", blurred, 9928},
        {"thick", "thick", [](const cv::Mat& digit) { return stroked(digit, 4, true); }, 9912},
        {"thin", "thin", [](const cv::Mat& digit) { return stroked(digit, 2, false); }, 9948}};
    return forms;
}

void PrintTo(const DigitForm& form, std::ostream* out)
{
    *out << form.name;
}
