#pragma once
// The counts of a run, made in one place so that the summary on stderr and the HTML report can
// never disagree: the confusion is over the images of known class alone, in both.

#include "records/imageResult.hpp"

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

// The answer of an image that was not classified, as a column of the confusion.
inline constexpr int notClassified = -1;

struct Tally {
    std::size_t images = 0;
    std::size_t failures = 0;   // images not classified, of known class or not
    std::size_t withTruth = 0;  // images of known class
    std::size_t correct = 0;    // images whose answer is their true class
    // The true classes and the answers of the images of known class. Counted over the classes
    // that occur only, so a class number as large as 2147483647 costs one row, not a matrix.
    std::set<int> classes;
    std::map<std::pair<int, int>, std::size_t> confusion;  // (truth, answer) -> images

    std::size_t count(int truth, int answer) const;
    // Some image of known class was not classified: the confusion has a column for it.
    bool anyFailureOfKnownClass() const;
    // The classes, then notClassified when some image of known class was not classified.
    std::vector<int> columns() const;
};

// Past this many classes a confusion matrix is no table a person can read, and grows as the
// square of the classes (10,000 classes: 100 million cells): the summary and the report show the
// most confused pairs and each class's figures instead, and say so.
inline constexpr std::size_t largestMatrixShown = 50;
// The most confused pairs shown in place of a matrix.
inline constexpr std::size_t confusedPairsShown = 20;

// Whether the confusion of tally is shown as a matrix, columns and rows.
bool matrixShown(const Tally& tally);

// A wrong answer given to images of one class.
struct ConfusedPair {
    int truth;
    int answer;
    std::size_t images;
};

// The pairs of a true class and a wrong answer (not a failure) with the most images, most
// first, then in the order of (true class, answer); at most most of them.
std::vector<ConfusedPair> mostConfusedPairs(const Tally& tally, std::size_t most);

// What the images of one true class came to.
struct ClassFigures {
    int truth;
    std::size_t images = 0;
    std::size_t right = 0;
};

// One entry for each true class of tally, in order.
std::vector<ClassFigures> figuresByClass(const Tally& tally);

// What a threshold on the winning score leaves answered (isAnswered), and how right that is.
struct Coverage {
    float threshold;
    std::size_t images = 0;         // all images of the run
    std::size_t answered = 0;       // of them, answered
    std::size_t knownAnswered = 0;  // answered images of known class
    std::size_t rightAnswered = 0;  // of those, answered right
};

// The thresholds a run's coverage is counted at, as the report's table shows them, beside the
// run's own --min-score.
inline constexpr float coverageThresholds[] = {anyScore, 0.5f, 0.9f, 0.99f, 0.999f};

// The figures of a run, counted once and handed to the summary on stderr and to the report.
struct RunFigures {
    Tally tally;
    double seconds = 0;         // wall time the classification took
    float minScore = anyScore;  // --min-score; anyScore when none was given
    // At each of coverageThresholds and minScore, by increasing threshold.
    std::vector<Coverage> coverage;

    const Coverage& coverageAtMinScore() const;
};

RunFigures figuresOf(const std::vector<ImageResult>& results, double seconds, float minScore);
