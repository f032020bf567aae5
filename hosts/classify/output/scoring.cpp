/*
 * Writes the figures of a finished run as text. writeSummary() gives the counts and the speed,
 * writeScores() the accuracy and then the confusion, either as a matrix or, for too many classes,
 * in brief. The shares go through writeShare(), which leaves its parenthesis open for the caller
 * to say what was counted and close it.
 */
#include "output/scoring.hpp"

#include "records/tally.hpp"

#include <algorithm>
#include <iomanip>
#include <string>

namespace {

// "12.50 % (1 of 8 " with "- % (0 of 0 " when there is nothing to count.
void writeShare(std::ostream& out, std::size_t part, std::size_t whole)
{
    // An empty whole has no share, and dividing by it would print nan.
    if (whole == 0)
        out << "- %";
    else
        out << std::fixed << std::setprecision(2) << 100.0 * double(part) / double(whole) << " %";
    out << " (" << part << " of " << whole << ' ';
}

// In place of a matrix of many classes: the most confused pairs and each class's figures.
void writeConfusionInBrief(std::ostream& out, const Tally& tally)
{
    out << "confusion matrix not shown: " << tally.classes.size() << " classes, more than "
        << largestMatrixShown << "; the most confused pairs and each class instead\n"
        << "most confused (true class, answer, images)\n";
    // Failures are no pairs here: an image without an answer shows only in the figures of its true
    // class.
    for (const ConfusedPair& pair : mostConfusedPairs(tally, confusedPairsShown))
        out << std::setw(10) << pair.truth << std::setw(10) << pair.answer << std::setw(10)
            << pair.images << '\n';
    out << "each class (true class, images, right, accuracy)\n";
    for (const ClassFigures& figures : figuresByClass(tally))
        out << std::setw(10) << figures.truth << std::setw(10) << figures.images << std::setw(10)
            << figures.right << std::setw(9) << std::fixed << std::setprecision(2)
            << 100.0 * double(figures.right) / double(figures.images) << " %\n";
}

void writeConfusion(std::ostream& out, const Tally& tally)
{
    if (!matrixShown(tally)) {
        writeConfusionInBrief(out, tally);
        return;
    }
    const std::vector<int> columns = tally.columns();
    std::size_t largest = 0;
    for (const auto& entry : tally.confusion)
        largest = std::max(largest, entry.second);
    // One width serves all columns: the longest count or class number plus a space, and at least
    // 6, which fits "error" and a space. A class 2147483647 has ten digits and makes it 11. The
    // last class is the largest, and there is one because writeScores() returns early when no true
    // class is known.
    const int width =
        std::max<int>({6, static_cast<int>(std::to_string(largest).size()) + 1,
                       static_cast<int>(std::to_string(*tally.classes.rbegin()).size()) + 1});
    // The empty string padded to the width fills the corner above the row names.
    out << "confusion matrix (rows: true class, columns: answer)\n" << std::setw(width) << "";
    for (int column : columns)
        out << std::setw(width)
            << (column == notClassified ? std::string(notClassifiedWord) : std::to_string(column));
    out << '\n';
    for (int truth : tally.classes) {
        out << std::setw(width) << truth;
        for (int column : columns)
            out << std::setw(width) << tally.count(truth, column);
        out << '\n';
    }
}

}  // namespace

void writeSummary(std::ostream& out, const RunFigures& figures)
{
    const Tally& tally = figures.tally;
    // A run timed at zero seconds reports 0.0 images/s instead of dividing by zero.
    out << tally.images << " images, " << tally.failures << " failures, " << std::fixed
        << std::setprecision(1) << (figures.seconds > 0 ? double(tally.images) / figures.seconds : 0.0)
        << " images/s\n";
    if (figures.minScore == anyScore)
        return;
    const Coverage& coverage = figures.coverageAtMinScore();
    out << "coverage ";
    writeShare(out, coverage.answered, coverage.images);
    // The threshold goes out as text from scoreText(), so the two fixed decimals that writeShare()
    // leaves set on the stream do not touch it: 0.5 stays 0.5.
    out << "images answered with a score of at least " << scoreText(figures.minScore) << ")\n";
}

void writeScores(std::ostream& out, const RunFigures& figures)
{
    const Tally& tally = figures.tally;
    if (tally.withTruth == 0)
        return;
    out << "accuracy ";
    writeShare(out, tally.correct, tally.withTruth);
    out << "images of known class)\n";
    // The accuracy above counts every image of known class, whatever its score; this one leaves
    // out those below the threshold and those that failed.
    if (figures.minScore != anyScore) {
        const Coverage& coverage = figures.coverageAtMinScore();
        out << "accuracy when answered ";
        writeShare(out, coverage.rightAnswered, coverage.knownAnswered);
        out << "answered images of known class)\n";
    }
    writeConfusion(out, tally);
}
