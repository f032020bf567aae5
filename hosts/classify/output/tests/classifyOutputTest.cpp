// What a run writes, through the built program: score columns, the summary, and the terminal
// shared with the progress bar.

#include "caffeNet.hpp"
#include "scratch.hpp"
#include "tests/classifyFixture.hpp"
#include "tests/runProgram.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST_F(ClassifyTest, scoreOptionsAddColumnsThatStillReadBackAsTruth)
{
    // The quadrant network scores the sum of the grey levels of each quadrant: 196 pixels.
    const std::string bright = image("bright.png", 1);
    cv::Mat dimQuadrant(28, 28, CV_8UC1, cv::Scalar(0));
    dimQuadrant(cv::Rect(14, 14, 14, 14)).setTo(10);
    const std::string dim = dir.writeImage("dim.png", dimQuadrant);
    const std::string broken = textFile("broken.png", "broken");
    const std::string labels = textFile("labels.txt", "nw\nne\nsw\nse\n");
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"--scores"}, bright + "\t1\t49980\n" + dim + "\t3\t1960\n" + broken + "\terror\n"},
        {{"--top", "2"}, bright + "\t1\t1\t49980\t0\t0\n" + dim + "\t3\t3\t1960\t0\t0\n" + broken + "\terror\n"},
        // Never more classes than the network has.
        {{"--top", "9", "--labels", labels},
         bright + "\t1\tne\t1\tne\t49980\t0\tnw\t0\t2\tsw\t0\t3\tse\t0\n" + dim +
             "\t3\tse\t3\tse\t1960\t0\tnw\t0\t1\tne\t0\t2\tsw\t0\n" + broken + "\terror\n"},
        {{"--min-score", "10000"}, bright + "\t1\n" + dim + "\tunsure\n" + broken + "\terror\n"},
        {{"--min-score", "10000", "--scores", "--labels", labels},
         bright + "\t1\tne\t49980\n" + dim + "\tunsure\t\t1960\n" + broken + "\terror\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {bright, dim, broken, "--jobs", "2"});
        const ProgramRun run = classify(arguments);
        EXPECT_EQ(run.out, c.out) << c.options[0];
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        // Read back, an unsure or error line states no class; the answered one is right.
        const std::string truth = textFile("truth.tsv", run.out);
        const ProgramRun scored = classify({"--truth", truth, bright, dim});
        const std::string known = c.out.find("unsure") == std::string::npos ? "2 of 2" : "1 of 1";
        EXPECT_NE(scored.err.find("accuracy 100.00 % (" + known + " images of known class)"), std::string::npos)
            << scored.err;
    }
}

TEST_F(ClassifyTest, aMinimumScoreAddsTheCoverageAndTheAccuracyWhenAnswered)
{
    cv::Mat dimQuadrant(28, 28, CV_8UC1, cv::Scalar(0));
    dimQuadrant(cv::Rect(0, 14, 14, 14)).setTo(10);
    const ProgramRun run = classify({image("1-bright.png", 1), image("2-bright.png", 3),
                                     dir.writeImage("2-dim.png", dimQuadrant), "--min-score", "1e4"});
    EXPECT_NE(run.err.find("3 images, 0 failures, "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("coverage 66.67 % (2 of 3 images answered with a score of at least 10000)\n"
                           "accuracy 66.67 % (2 of 3 images of known class)\n"
                           "accuracy when answered 50.00 % (1 of 2 answered images of known class)\n"),
              std::string::npos)
        << run.err;
}

// The lines a terminal shows for text holding the few controls classify writes: carriage
// return, newline, and erase to the end of the line.
std::vector<std::string> screenLines(const std::string& written)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        std::string& line = lines.back();
        if (written[i] == '\r') {
            column = 0;
        } else if (written[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (written.compare(i, 3, "\033[K") == 0) {
            line.resize(column);
            i += 2;
        } else {
            if (column < line.size())
                line[column] = written[i];
            else
                line += written[i];
            ++column;
        }
    }
    return lines;
}

TEST_F(ClassifyTest, resultLinesOnTheTerminalOfTheProgressBarStayWhole)
{
    // Large images, slow to decode, make the run long enough for the bar to show.
    const std::string big =
        dir.writeImage("big.png", imageBrightIn({4000, 4000}, {2000, 0, 2000, 2000}));
    const std::vector<std::string> images(30, big);
    std::vector<std::string> arguments{"--model", model.prototxt, model.caffemodel, "--jobs", "1"};
    arguments.insert(arguments.end(), images.begin(), images.end());
    const ProgramRun run = runOnTerminal(CLASSIFY_BINARY, arguments);
    ASSERT_NE(run.out.find("\r[#"), std::string::npos) << "the bar never showed:\n" << run.out;
    const std::vector<std::string> lines = screenLines(run.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), big + "\t1"), 30) << run.out;
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find(big) == std::string::npos || line == big + "\t1") << line;
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(ClassifyTest, diagnosticsOnTheTerminalOfTheProgressBarStartLinesOfTheirOwn)
{
    // As in the test of result lines: the run is long enough for the bar to show. Among the large
    // images, FIFOs that classify names and broken PNGs that the library's decoder names.
    const std::string big =
        dir.writeImage("big.png", imageBrightIn({4000, 4000}, {2000, 0, 2000, 2000}));
    const std::string broken = textFile("broken.png", readFile(big).substr(0, 300));
    std::vector<std::string> arguments{"--model", model.prototxt, model.caffemodel, "--jobs", "1"};
    for (int k = 0; k < 30; ++k) {
        arguments.push_back(big);
        if (k >= 10)
            arguments.push_back(k % 2 ? fifo("fifo" + std::to_string(k) + ".png") : broken);
    }
    const ProgramRun run = runOnTerminal(CLASSIFY_BINARY, arguments);
    ASSERT_TRUE(holds(run.out, "\r[#")) << "the bar never showed:\n" << run.out;
    std::size_t diagnostics = 0;
    for (const std::string& line : screenLines(run.out))
        if (holds(line, "classify: not a regular file") || holds(line, "libpng error")) {
            ++diagnostics;
            EXPECT_TRUE(line.rfind("classify: ", 0) == 0 || line.rfind("libpng error", 0) == 0)
                << line;
        }
    EXPECT_EQ(diagnostics, 20u) << run.out;
}

}  // namespace
