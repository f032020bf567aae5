// The page's size limits, on results made in memory.

#include "htmlReport.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

namespace {

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(HtmlReport, holdsAtMostThumbnailsPerPageHoweverManyClassesAreWrong)
{
    ScratchDir dir;
    const std::string image = dir.writeImage("digit.png", imageBrightIn({28, 28}, {7, 7, 14, 14}));
    // 150 classes, each read as the next two 11 times: 300 cells of 11, 3,300 mistakes.
    constexpr int classes = 150, perCell = 11;
    std::vector<ImageResult> results;
    for (int truth = 0; truth < classes; ++truth)
        for (int step = 1; step <= 2; ++step)
            for (int k = 0; k < perCell; ++k)
                results.push_back({image, (truth + step) % classes, {{(truth + step) % classes, 0.5f + k / 100.0f}}, truth});
    const std::string report = (dir.path() / "report.html").string();
    ASSERT_TRUE(writeHtmlReport(report, results, figuresOf(results, 1.0, anyScore),
                                {{"net.prototxt", "net.caffemodel"}, {}}));
    const std::string page = readFile(report);

    EXPECT_EQ(countOf(page, "<figure"), thumbnailsPerPage);
    EXPECT_EQ(countOf(page, "<div class=\"cell\""), std::size_t(2 * classes));
    // The cells past the budget still count what they hold.
    const std::size_t budget = thumbnailsPerPage - mostConfidentShown;
    const std::size_t cellsWithPictures = (budget + perCell - 1) / perCell;
    EXPECT_EQ(countOf(page, "<p class=\"more\">and " + std::to_string(perCell) + " more</p>"),
              2 * classes - cellsWithPictures);
}

}  // namespace
