/*
 * Writes the plain-text figures of a run: a summary line of images, failures and speed, and, when
 * at least one true class is known, the accuracy and a confusion matrix. The matrix is first
 * gathered in one pass into a sparse count of (truth, answer) pairs, then printed as a full square
 * over the classes that occur, with a last column for errors when there are some. An image of
 * unknown class counts in the summary only.
 */
#include "scoring.hpp"

#include <algorithm>
#include <iomanip>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int notClassified = -1;

// Counted over the classes that occur only, so a class number as large as 2147483647 in a truth
// file costs one row, not a matrix that size.
struct Confusion {
    std::set<int> classes;  // the true classes and answers of the images of known class
    std::map<std::pair<int, int>, std::size_t> counts;  // (truth, answer), answer notClassified
    bool anyError = false;

    std::size_t count(int truth, int answer) const
    {
        const auto found = counts.find({truth, answer});
        return found == counts.end() ? 0 : found->second;
    }
};

Confusion confusionOf(const std::vector<ImageResult>& results)
{
    Confusion confusion;
    for (const ImageResult& result : results) {
        if (!result.truth)
            continue;
        const bool failed = result.answer < 0;
        confusion.anyError = confusion.anyError || failed;
        confusion.classes.insert(*result.truth);
        if (!failed)
            confusion.classes.insert(result.answer);
        // Any negative answer is stored under the one key notClassified, which is the key that the
        // error column looks up.
        ++confusion.counts[{*result.truth, failed ? notClassified : result.answer}];
    }
    return confusion;
}

void writeAccuracy(std::ostream& out, const std::vector<ImageResult>& results)
{
    std::size_t known = 0, correct = 0;
    for (const ImageResult& result : results) {
        // A failed image of known class counts here too, so failures lower the accuracy.
        known += result.truth.has_value();
        correct += result.truth && *result.truth == result.answer;
    }
    // Divides by known, so it needs at least one image of known class; writeScores returns early
    // otherwise.
    out << "accuracy " << std::fixed << std::setprecision(2) << 100.0 * correct / known << " % ("
        << correct << " of " << known << " images of known class)\n";
}

void writeConfusion(std::ostream& out, const Confusion& confusion)
{
    std::vector<int> columns(confusion.classes.begin(), confusion.classes.end());
    if (confusion.anyError)
        columns.push_back(notClassified);
    std::size_t largest = 0;
    for (const auto& entry : confusion.counts)
        largest = std::max(largest, entry.second);
    // At least 6, which leaves a space before "error"; wider when a number needs it, so that class
    // 2147483647 gives 11. A set is sorted, so its last element is the largest class, and it must
    // not be empty.
    const int width =
        std::max<int>({6, static_cast<int>(std::to_string(largest).size()) + 1,
                       static_cast<int>(std::to_string(*confusion.classes.rbegin()).size()) + 1});
    out << "confusion matrix (rows: true class, columns: answer)\n" << std::setw(width) << "";
    for (int column : columns)
        out << std::setw(width) << (column == notClassified ? "error" : std::to_string(column));
    out << '\n';
    for (int truth : confusion.classes) {
        out << std::setw(width) << truth;
        for (int column : columns)
            out << std::setw(width) << confusion.count(truth, column);
        out << '\n';
    }
}

}  // namespace

void writeSummary(std::ostream& out, const std::vector<ImageResult>& results, double seconds)
{
    const auto failures = std::count_if(results.begin(), results.end(),
                                        [](const ImageResult& result) { return result.answer < 0; });
    // A run too short to measure gives 0.0 instead of a division by zero.
    out << results.size() << " images, " << failures << " failures, " << std::fixed
        << std::setprecision(1) << (seconds > 0 ? results.size() / seconds : 0.0)
        << " images/s\n";
}

void writeScores(std::ostream& out, const std::vector<ImageResult>& results)
{
    if (std::none_of(results.begin(), results.end(),
                     [](const ImageResult& result) { return result.truth.has_value(); }))
        return;
    writeAccuracy(out, results);
    writeConfusion(out, confusionOf(results));
}
