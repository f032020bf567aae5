// The page's size limits, on results made in memory.

#include "report/htmlReport.hpp"
#include "report/pageThumbnails.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>

namespace {

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// is found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Counts the figures of a whole page made from far more mistakes than it may picture. The most
// confident mistakes and the gallery share one budget, so together they must come to exactly
// thumbnailsPerPage.
TEST(HtmlReport, holdsAtMostThumbnailsPerPageHoweverManyClassesAreWrong)
{
    ScratchDir dir;
    const std::string image = dir.writeImage("digit.png", imageBrightIn({28, 28}, {7, 7, 14, 14}));
    // 150 classes, each read as the next two 11 times: 300 cells of 11, 3,300 mistakes.
    constexpr int classes = 150, perCell = 11;
    std::vector<ImageResult> results;
    // The remainder wraps the last classes round: 149 is read as 0 and 1. No answer equals its
    // true class, so every result is a mistake.
    for (int truth = 0; truth < classes; ++truth)
        for (int step = 1; step <= 2; ++step)
            for (int k = 0; k < perCell; ++k)
                results.push_back({image, (truth + step) % classes, {{(truth + step) % classes, 0.5f + k / 100.0f}}, truth});
    const std::string report = (dir.path() / "report.html").string();
    ASSERT_TRUE(writeHtmlReport(report, results, figuresOf(results, 1.0, anyScore),
                                {{"net.prototxt", "net.caffemodel"}, {}}));
    const std::string page = readFile(report);

    EXPECT_EQ(countOf(page, "<figure"), thumbnailsPerPage);
    // Cells that got no pictures are still written, so all 300 must be there.
    EXPECT_EQ(countOf(page, "<div class=\"cell\""), std::size_t(2 * classes));
    // The cells past the budget still count what they hold.
    const std::size_t budget = thumbnailsPerPage - mostConfidentShown;
    // Division rounded up, to count the cell that the budget cuts short: a budget of 25 would fill
    // two cells of 11 and put 3 in a third. That third cell says "and 8 more", so only cells
    // without pictures say "and 11 more". This holds as long as thumbnailsPerCell is not below 11.
    const std::size_t cellsWithPictures = (budget + perCell - 1) / perCell;
    EXPECT_EQ(countOf(page, "<p class=\"more\">and " + std::to_string(perCell) + " more</p>"),
              2 * classes - cellsWithPictures);
}

TEST(HtmlReport, pastFiftyClassesShowsTheMostConfusedPairsAndEachClassInsteadOfTheMatrix)
{
    ScratchDir dir;
    const std::string image = dir.writeImage("digit.png", imageBrightIn({28, 28}, {7, 7, 14, 14}));
    // Each class answered right once; class 7 read as 8 twice, class 30 as 2 once.
    const auto resultsOf = [&](int classes) {
        std::vector<ImageResult> results;
        for (int k = 0; k < classes; ++k)
            results.push_back({image, k, {{k, 0.9f}}, k});
        // The first pair gives the list its type, which lets the others be plain braces.
        for (const auto& [truth, answer] : {std::pair{7, 8}, {7, 8}, {30, 2}})
            results.push_back({image, answer, {{answer, 0.5f}}, truth});
        return results;
    };
    // The two sizes stand on either side of the limit: 50 classes still get the matrix, 51 do not.
    const struct {
        int classes;
        bool matrix;
    } cases[] = {{50, true}, {51, false}};
    for (const auto& c : cases) {
        const std::vector<ImageResult> results = resultsOf(c.classes);
        const std::string report = (dir.path() / "report.html").string();
        ASSERT_TRUE(writeHtmlReport(report, results, figuresOf(results, 1.0, anyScore),
                                    {{"net.prototxt", "net.caffemodel"}, {}}));
        const std::string page = readFile(report);
        EXPECT_EQ(countOf(page, "<table class=\"confusion\">"), c.matrix ? 1u : 0u) << c.classes;
        EXPECT_EQ(countOf(page, "<p class=\"note\">The matrix of 51 classes is not shown, as it has "
                                "more than 50: the most confused pairs and each class's figures "
                                "stand for it.</p>"),
                  c.matrix ? 0u : 1u);
        if (c.matrix)
            continue;
        // The more frequent pair comes first, and the end of the table right after the second row
        // shows that right answers are not listed as pairs. Each count links to the pair's cell in
        // the gallery.
        EXPECT_NE(page.find("<tr><td>7</td><td>8</td><td><a href=\"#t7-a8\">2</a></td></tr>\n"
                            "<tr><td>30</td><td>2</td><td><a href=\"#t30-a2\">1</a></td></tr>\n"
                            "</tbody></table>"),
                  std::string::npos);
        // Class 7 has three images: one answered right and two read as 8.
        EXPECT_NE(page.find("<tr><td>7</td><td>3</td><td>1</td></tr>"), std::string::npos);
        // The target of the link above must exist in the gallery.
        EXPECT_EQ(countOf(page, "<div class=\"cell\" id=\"t7-a8\">"), 1u);
    }
}

// Makes the page twice, once with a picture for every image and once with only those that
// PageThumbnails kept, and expects the same bytes. Dropping a picture that the page needs would
// show up as "unreadable".
TEST(PageThumbnails, keepOnlyThePicturesThePageShowsAndMakeTheSamePage)
{
    // 150 classes, each read as the next two 13 times with scores that tie across cells: 3,900
    // mistakes, more than the page pictures, the last cell it pictures cut short, among right
    // answers, which it never pictures.
    constexpr int classes = 150, perCell = 13;
    std::vector<ImageResult> results;
    for (int truth = 0; truth < classes; ++truth) {
        // Right answers score above every mistake, so ranking them by accident would push mistakes
        // out of the most confident ones.
        results.push_back({"right.png", truth, {{truth, 0.99f}}, truth});
        for (int step = 1; step <= 2; ++step)
            for (int k = 0; k < perCell; ++k) {
                // Scores run through 0.5, 0.6, 0.7 and 0.8 again and again, so 13 images tie
                // within their cell as well as across cells, and the order of the run has to
                // decide.
                const int answer = (truth + step) % classes;
                results.push_back({"wrong.png", answer, {{answer, 0.5f + float(k % 4) / 10}}, truth});
            }
    }
    std::vector<ImageResult> everyPicture = results;
    // Each picture's text holds its index, so a picture given to the wrong image changes the page.
    for (std::size_t i = 0; i < everyPicture.size(); ++i)
        everyPicture[i].thumbnailPng = "png " + std::to_string(i);
    // The answers arrive in any order, as the workers give them.
    std::vector<std::size_t> order(results.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The fixed seed gives the same order on each run of the test, so that a failure can be
    // repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    PageThumbnails thumbnails(results);
    // offer reads the answer and the true class from results, so both must be set before the call,
    // as they are here.
    for (const std::size_t index : order)
        thumbnails.offer(index, "png " + std::to_string(index));

    const std::size_t kept = std::count_if(results.begin(), results.end(), [](const ImageResult& r) {
        return !r.thumbnailPng.empty();
    });
    // A bound, not an exact number: an image that is both in its cell and among the most confident
    // is pictured twice on the page but keeps one picture.
    EXPECT_LE(kept, thumbnailsPerPage);
    ScratchDir dir;
    const std::string whole = (dir.path() / "whole.html").string(), fromKept = (dir.path() / "kept.html").string();
    ASSERT_TRUE(writeHtmlReport(whole, everyPicture, figuresOf(everyPicture, 1.0, anyScore),
                                {{"net.prototxt", "net.caffemodel"}, {}}));
    ASSERT_TRUE(writeHtmlReport(fromKept, results, figuresOf(results, 1.0, anyScore),
                                {{"net.prototxt", "net.caffemodel"}, {}}));
    EXPECT_EQ(readFile(fromKept), readFile(whole));
}

// The gallery's headings and cells in page order: "class T" for a true class, "T->A:N" for a cell
// of N images of class T answered A.
std::vector<std::string> galleryOutline(const std::string& page)
{
    // The first group matches only for a heading, the other three only for a cell, which tells the
    // two apart below. The digits follow the heading's words directly only because these runs have
    // no labels; a label would stand inside a <bdi>.
    const std::regex part("<h3>True class (\\d+) |<div class=\"cell\" id=\"t(\\d+)-a(\\d+)\"><h4>answered \\d+ &#183; (\\d+)<");
    std::vector<std::string> outline;
    for (std::sregex_iterator it(page.begin(), page.end(), part), end; it != end; ++it)
        outline.push_back((*it)[1].matched ? "class " + (*it)[1].str()
                                           : (*it)[2].str() + "->" + (*it)[3].str() + ":" + (*it)[4].str());
    return outline;
}

TEST(HtmlReport, listsEachTrueClassWithItsOwnCellsInOrderAmongManyClasses)
{
    ScratchDir dir;
    const std::string image = dir.writeImage("digit.png", imageBrightIn({28, 28}, {7, 7, 14, 14}));
    // 400 classes, numbered sparsely; each but every fifth read as the classes beside it and as
    // one far off, so that cells of other true classes lie between and around its own.
    constexpr int classes = 400;
    // The remainder wraps numbers past the end: 400 gives class 0, and 500 gives class 700.
    const auto classNumber = [](int k) { return 7 * ((k + classes) % classes); };
    std::vector<ImageResult> results;
    std::map<int, std::map<int, std::size_t>> wrong;  // truth -> answer -> images
    for (int k = 0; k < classes; ++k) {
        const int truth = classNumber(k);
        results.push_back({image, truth, {{truth, 0.9f}}, truth});
        // These classes have no mistakes, so the gallery must give them no heading.
        if (k % 5 == 0)
            continue;
        const int answers[] = {classNumber(k - 1), classNumber(k + 1), classNumber(k + classes / 2)};
        // The three answers get 1, 2 and 3 images, so that mixed-up cells show in the counts. For
        // k = 1, class 7 is read as 0 once, as 14 twice and as 1407 three times.
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t n = 0; n <= a; ++n) {
                results.push_back({image, answers[a], {{answers[a], 0.5f}}, truth});
                ++wrong[truth][answers[a]];
            }
    }
    const std::string report = (dir.path() / "report.html").string();
    ASSERT_TRUE(writeHtmlReport(report, results, figuresOf(results, 1.0, anyScore),
                                {{"net.prototxt", "net.caffemodel"}, {}}));

    std::vector<std::string> expected;
    // The sorted maps give the order the page must have, which is not always the order of making:
    // class 2793 is read as 2786, 0 and 1393, but its cells must come as 0, 1393, 2786.
    for (const auto& [truth, answers] : wrong) {
        expected.push_back("class " + std::to_string(truth));
        for (const auto& [answer, count] : answers)
            expected.push_back(std::to_string(truth) + "->" + std::to_string(answer) + ":" +
                               std::to_string(count));
    }
    EXPECT_EQ(galleryOutline(readFile(report)), expected);
}

}  // namespace
