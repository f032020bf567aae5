// What classify writes, fed results made in memory: the result lines, in the order of the
// images whatever the order of the answers, the summary on stderr, and paths as diagnostics
// name them.

#include "messages/messages.hpp"
#include "output/orderedOutput.hpp"
#include "output/scoring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <tuple>
#include <utility>

namespace {

// Fills ImageResult in the order of its fields: path, answer, scores with the best first, true
// class. A negative answer with no scores stands for an image that failed. Leaving truth out gives
// an image of unknown class, which counts in the summary but not in the accuracy.
ImageResult result(const std::string& path, int answer, std::vector<ClassScore> best,
                   std::optional<int> truth = std::nullopt)
{
    return {path, answer, std::move(best), truth};
}

// Puts one sure, one doubtful and one failed result through the formats and compares whole lines,
// so that a missing, extra or swapped column shows.
TEST(ResultLine, carriesTheClassTheLabelAndTheScoresAskedFor)
{
    const std::vector<std::string> labels{"zero", "one"};
    // The winning 0.96 lies above the 0.9 that the doubting formats ask for, and the 0.5 of the
    // next result below it, so one format gives a class for the first and "unsure" for the second.
    const ImageResult sure = result("a.png", 1, {{1, 0.96f}, {0, 0.03f}, {2, 0.01f}});
    const ImageResult doubtful = result("b.png", 0, {{0, 0.5f}, {1, 0.25f}, {2, 0.25f}});
    const ImageResult failed = result("c.png", -1, {});
    LineFormat plain, scores, topTwo, doubting, doubtingTopTwo;
    scores.winningScore = true;
    topTwo.top = 2;
    doubting.minScore = 0.9f;
    doubtingTopTwo.top = 2;
    doubtingTopTwo.minScore = 0.9f;
    // The table holds references to the results and formats, so these must be named objects that
    // outlive it, not temporaries.
    const struct {
        const ImageResult& result;
        bool withLabels;
        const LineFormat& format;
        std::string line;
    } cases[] = {
        {sure, false, plain, "a.png\t1"},
        {sure, true, plain, "a.png\t1\tone"},
        {sure, false, scores, "a.png\t1\t0.96"},
        {sure, true, scores, "a.png\t1\tone\t0.96"},
        {sure, false, topTwo, "a.png\t1\t1\t0.96\t0\t0.03"},
        {sure, true, topTwo, "a.png\t1\tone\t1\tone\t0.96\t0\tzero\t0.03"},
        {sure, false, doubting, "a.png\t1"},
        {doubtful, false, doubting, "b.png\tunsure"},
        {doubtful, true, doubting, "b.png\tunsure\t"},
        {doubtful, false, doubtingTopTwo, "b.png\tunsure\t0\t0.5\t1\t0.25"},
        // A class beyond the labels has an empty label.
        {doubtful, true, doubtingTopTwo, "b.png\tunsure\t\t0\tzero\t0.5\t1\tone\t0.25"},
        {failed, true, doubtingTopTwo, "c.png\terror"},
        {failed, false, scores, "c.png\terror"},
    };
    // An empty list of labels is what makes resultLine() leave the label columns out.
    for (const auto& c : cases)
        EXPECT_EQ(resultLine(c.result, c.withLabels ? labels : std::vector<std::string>(), c.format), c.line)
            << c.line;
}

TEST(ResultLine, writesEachScoreSoThatItReadsBackAsTheSameFloat)
{
    LineFormat scores;
    scores.winningScore = true;
    // With six significant digits 0.99999988 would be written as 1 and read back as another float.
    // The others cover a whole number, a small exponent, a negative score and a value in the
    // thousands.
    for (const float score : {0.99999988f, 1.0f, 3.5e-7f, -2.25f, 49980.0f}) {
        const std::string line = resultLine(result("a.png", 0, {{0, score}}), {}, scores);
        // The score is the last field in this format, so the text after the last tab is the score
        // alone. The comparison is exact, with no tolerance.
        EXPECT_EQ(std::stof(line.substr(line.rfind('\t') + 1)), score) << line;
    }
}

// Diagnostics escape more than result lines do: shownPath() also rewrites the carriage return, the
// escape character and other control bytes, which resultLine() passes on as they are.
TEST(ShownPath, escapesWhatWouldSplitTheLineOrCommandATerminal)
{
    // The literal with the bell is split in two because a hex escape takes in every hex digit that
    // follows: "\x07de" would be read as one character.
    const std::pair<std::string, std::string> cases[] = {
        {"set/7-0042.png", "set/7-0042.png"},
        {"caf\xc3\xa9 \xff.png", "caf\xc3\xa9 \xff.png"},  // bytes above 127 are no command
        {"tab\tnew\nback\\.png", "tab\\tnew\\nback\\\\.png"},
        {"clear\x1b[2J.png", "clear\\x1b[2J.png"},
        {"over\rwritten.png", "over\\rwritten.png"},
        {"bell\x07" "del\x7f.png", "bell\\x07del\\x7f.png"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(shownPath(path), shown) << shown;
}

TEST(Scoring, givesAccuracyCoverageAndTheConfusionOverTheImagesOfKnownClass)
{
    // Four images have a true class and two of them are right, hence 50 %. Class 2 gets a row
    // although it is only ever an answer, and class 7 gets none because its image has no true
    // class. At a minimum of 0.5 the wrong answer, with 0.4, drops out, which leaves 2 of 2.
    const std::vector<ImageResult> mixed{
        result("1-right.png", 1, {{1, 0.9f}}, 1),       result("1-wrong.png", 2, {{2, 0.4f}}, 1),
        result("3.png", 3, {{3, 0.95f}}, 3),            result("12-no-truth.png", 7, {{7, 0.99f}}),
        result("0-broken.png", -1, {}, 0),
    };
    // Class numbers near the top of int show that the matrix has rows only for the classes that
    // occur, not for each number up to the largest. The ten digits also widen the columns from 6
    // to 11.
    const std::vector<ImageResult> largeClasses{
        result("a.png", 1, {{1, 1}}, 2000000000), result("b.png", 3, {{3, 1}}, 2147483647),
        result("broken.png", -1, {}, 3),
    };
    // No true class at all: nothing may be written, not even the accuracy when answered that the
    // minimum score would add.
    const std::vector<ImageResult> noTruth{result("a.png", 1, {{1, 1}})};
    // The unsure stay in the matrix: it shows the network's answers.
    const std::string mixedMatrix = "confusion matrix (rows: true class, columns: answer)\n"
                                    "           0     1     2     3 error\n"
                                    "     0     0     0     0     0     1\n"
                                    "     1     0     1     1     0     0\n"
                                    "     2     0     0     0     0     0\n"
                                    "     3     0     0     0     1     0\n";
    const struct {
        const char* name;
        const std::vector<ImageResult>& results;
        float minScore;
        std::string written;
    } cases[] = {
        {"mixed", mixed, anyScore, "accuracy 50.00 % (2 of 4 images of known class)\n" + mixedMatrix},
        {"mixedAtAMinimumScore", mixed, 0.5f,
         "accuracy 50.00 % (2 of 4 images of known class)\n"
         "accuracy when answered 100.00 % (2 of 2 answered images of known class)\n" + mixedMatrix},
        {"noneAnswered", mixed, 2.0f,
         "accuracy 50.00 % (2 of 4 images of known class)\n"
         "accuracy when answered - % (0 of 0 answered images of known class)\n" + mixedMatrix},
        {"onlyTheClassesThatOccurHoweverLarge", largeClasses, anyScore,
         "accuracy 0.00 % (0 of 3 images of known class)\n"
         "confusion matrix (rows: true class, columns: answer)\n"
         "                     1          3 2000000000 2147483647      error\n"
         "          1          0          0          0          0          0\n"
         "          3          0          0          0          0          1\n"
         " 2000000000          1          0          0          0          0\n"
         " 2147483647          0          1          0          0          0\n"},
        {"noKnownTrueClassMeansNoAccuracy", noTruth, 0.5f, ""},
    };
    // The whole text is compared, so spacing and stray lines count too. The 1.0 is the duration in
    // seconds, which writeScores() does not use.
    for (const auto& c : cases) {
        std::ostringstream written;
        writeScores(written, figuresOf(c.results, 1.0, c.minScore));
        EXPECT_EQ(written.str(), c.written) << c.name;
    }
}

// Each of classes classes answered right twice, then the wrong answers and failures given.
std::vector<ImageResult> rightTwiceAnd(int classes, const std::vector<std::pair<int, int>>& wrong)
{
    std::vector<ImageResult> results;
    for (int k = 0; k < classes; ++k)
        for (int n = 0; n < 2; ++n)
            results.push_back(result("x.png", k, {{k, 1}}, k));
    // A negative answer becomes a failure, which has no scores; any other answer gets a single
    // score of 1.
    for (const auto& [truth, answer] : wrong)
        results.push_back(result("x.png", answer, answer < 0 ? std::vector<ClassScore>()
                                                             : std::vector<ClassScore>{{answer, 1}},
                                 truth));
    return results;
}

TEST(Scoring, pastFiftyClassesTheMostConfusedPairsAndEachClassStandForTheMatrix)
{
    // Class 7 read as 8 three times and as 9 once, 20 as 3 twice, 4 as 8 once; one image of
    // class 0 not classified, which is no pair.
    const std::vector<std::pair<int, int>> wrong{{7, 8}, {7, 8}, {7, 8}, {7, 9}, {20, 3},
                                                 {20, 3}, {4, 8},  {0, -1}};
    // Both runs get the same wrong answers and differ only by one class, so the limit alone
    // decides which form is written.
    std::ostringstream many, fifty;
    writeScores(many, figuresOf(rightTwiceAnd(51, wrong), 1.0, anyScore));
    writeScores(fifty, figuresOf(rightTwiceAnd(50, wrong), 1.0, anyScore));

    // Fifty classes are still within the limit and get the matrix.
    EXPECT_NE(fifty.str().find("confusion matrix (rows: true class, columns: answer)\n"),
              std::string::npos);
    const std::string text = many.str();
    EXPECT_EQ(text.find("confusion matrix (rows"), std::string::npos);
    // The pairs come with the most frequent first; the two pairs seen once are ordered by true
    // class, 4 before 7. Class 0 has two right answers and one failure, so 2 of 3 gives 66.67 %,
    // while the failure adds no pair.
    EXPECT_NE(text.find("confusion matrix not shown: 51 classes, more than 50; the most confused "
                        "pairs and each class instead\n"
                        "most confused (true class, answer, images)\n"
                        "         7         8         3\n"
                        "        20         3         2\n"
                        "         4         8         1\n"
                        "         7         9         1\n"
                        "each class (true class, images, right, accuracy)\n"
                        "         0         3         2    66.67 %\n"
                        "         1         2         2   100.00 %\n"),
              std::string::npos)
        << text;
    // Class 7 has its two right answers and four wrong ones: 2 of 6 is 33.33 %.
    EXPECT_NE(text.find("\n         7         6         2    33.33 %\n"), std::string::npos) << text;
    // The last class, 50, has its row too, so the list is not cut short as the matrix was.
    EXPECT_NE(text.find("\n        50         2         2   100.00 %\n"), std::string::npos) << text;
    // One line of accuracy, two of headings, four pairs, the heading of the classes and 51
    // classes.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + 4 + 1 + 51);
}

TEST(Scoring, theSummaryGivesTheCoverageWhenAMinimumScoreIsSet)
{
    // A score equal to the minimum counts as answered: at 0.5, a.png and d.png are in, b.png with
    // 0.4 is out, and the failed c.png counts only in the whole, hence 2 of 4. Four images in the
    // 2.0 seconds given below make 2.0 images/s.
    const std::vector<ImageResult> results{result("a.png", 1, {{1, 0.9f}}), result("b.png", 2, {{2, 0.4f}}),
                                           result("c.png", -1, {}), result("d.png", 0, {{0, 0.5f}})};
    const struct {
        float minScore;
        std::string written;
    } cases[] = {
        {anyScore, "4 images, 1 failures, 2.0 images/s\n"},
        {0.5f, "4 images, 1 failures, 2.0 images/s\n"
               "coverage 50.00 % (2 of 4 images answered with a score of at least 0.5)\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream written;
        writeSummary(written, figuresOf(results, 2.0, c.minScore));
        EXPECT_EQ(written.str(), c.written);
    }
}

TEST(RunFigures, countTheCoverageAtEachThresholdWithTheRunsOwnAmongThemOnce)
{
    // The scores are spread so that the standard thresholds each count a different number of
    // images. The image d.png has no true class, so it is counted as answered but not among the
    // known; the failed one is never answered, yet stays in the total of five.
    const std::vector<ImageResult> results{
        result("0-a.png", 0, {{0, 0.4f}}, 0),    result("1-b.png", 2, {{2, 0.6f}}, 1),
        result("2-c.png", 2, {{2, 0.95f}}, 2),   result("d.png", 3, {{3, 0.995f}}),
        result("4-e.png", -1, {}, 4),
    };
    // (threshold, answered, answered of known class, right among them)
    using Row = std::tuple<float, std::size_t, std::size_t, std::size_t>;
    // At 0.5 the image with 0.4 is gone: three are answered, two of them of known class, and one
    // of these is right, since 1-b.png was taken for class 2.
    const std::vector<Row> standard{{anyScore, 4, 3, 2}, {0.5f, 3, 2, 1}, {0.9f, 2, 1, 1},
                                    {0.99f, 1, 0, 0}, {0.999f, 0, 0, 0}};
    std::vector<Row> withOwn = standard;
    // A threshold of 0.7 belongs between 0.5 and 0.9, the second and third rows. It counts the
    // same images as 0.9 because no score lies between the two.
    withOwn.insert(withOwn.begin() + 2, Row{0.7f, 2, 1, 1});
    // A minimum of 0.9 is already a standard threshold and must not give a second row; 0.7 is not
    // one and adds its own.
    const struct {
        float minScore;
        const std::vector<Row>& rows;
    } cases[] = {{anyScore, standard}, {0.9f, standard}, {0.7f, withOwn}};
    for (const auto& c : cases) {
        const RunFigures figures = figuresOf(results, 1.0, c.minScore);
        std::vector<Row> rows;
        for (const Coverage& coverage : figures.coverage) {
            EXPECT_EQ(coverage.images, results.size());
            rows.emplace_back(coverage.threshold, coverage.answered, coverage.knownAnswered,
                              coverage.rightAnswered);
        }
        EXPECT_EQ(rows, c.rows) << c.minScore;
        // The run's own threshold must be found among the rows whether it was added or there
        // already.
        EXPECT_EQ(figures.coverageAtMinScore().threshold, c.minScore);
    }
}

// Tries all 24 orders in which four answers can arrive and checks the output after each answer,
// not just at the end. If they arrive as 2, 0, 1, 3, the output is empty, then a, then a to c,
// then all four.
TEST(OrderedOutput, writesEachLineAsSoonAsNoEarlierImageHoldsItBack)
{
    const std::vector<std::string> paths = {"a.png", "b.png", "c.png", "d.png"};
    // OrderedOutput keeps references to the labels and the format, so both need names here and
    // must outlive it.
    const std::vector<std::string> noLabels;
    const LineFormat plain;
    std::vector<std::size_t> arrival(paths.size());
    // next_permutation() goes through every order only when it starts from the sorted one.
    std::iota(arrival.begin(), arrival.end(), 0);
    do {
        // Each order needs new results and a new OrderedOutput, which counts the lines written and
        // never starts over.
        std::vector<ImageResult> results(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
            results[i].path = paths[i];
        std::ostringstream out;
        OrderedOutput output(out, results, noLabels, plain);
        std::vector<bool> answered(paths.size(), false);
        for (std::size_t index : arrival) {
            // The answer differs from the index, so that a line showing the one in place of the
            // other is noticed.
            const int answer = static_cast<int>(index) + 5;
            output.record(index, answer, {{answer, 1.0f}});
            answered[index] = true;
            std::string expected;
            // The expected text is built anew from the images answered so far and stops at the
            // first gap, independently of how record() keeps its place.
            for (std::size_t i = 0; i < paths.size() && answered[i]; ++i)
                expected += paths[i] + '\t' + std::to_string(i + 5) + '\n';
            EXPECT_EQ(out.str(), expected) << ::testing::PrintToString(arrival);
        }
    } while (std::next_permutation(arrival.begin(), arrival.end()));
}

}  // namespace
