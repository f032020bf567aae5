#include "scoring.hpp"

#include <algorithm>
#include <iomanip>
#include <string>

namespace {

struct Confusion {
    int classes = 0;                             // rows and class columns
    std::vector<std::vector<std::size_t>> cells;  // [truth][answer], answer == classes: error
    bool anyError = false;
};

Confusion confusionOf(const std::vector<ImageResult>& results)
{
    Confusion confusion;
    for (const ImageResult& result : results)
        if (result.truth)
            confusion.classes = std::max({confusion.classes, *result.truth + 1, result.answer + 1});
    confusion.cells.assign(confusion.classes,
                           std::vector<std::size_t>(confusion.classes + 1, 0));
    for (const ImageResult& result : results) {
        if (!result.truth)
            continue;
        const bool failed = result.answer < 0;
        confusion.anyError = confusion.anyError || failed;
        ++confusion.cells[*result.truth][failed ? confusion.classes : result.answer];
    }
    return confusion;
}

void writeAccuracy(std::ostream& out, const std::vector<ImageResult>& results)
{
    std::size_t known = 0, correct = 0;
    for (const ImageResult& result : results) {
        known += result.truth.has_value();
        correct += result.truth && *result.truth == result.answer;
    }
    out << "accuracy " << std::fixed << std::setprecision(2) << 100.0 * correct / known << " % ("
        << correct << " of " << known << " images of known class)\n";
}

void writeConfusion(std::ostream& out, const Confusion& confusion)
{
    const int columns = confusion.classes + (confusion.anyError ? 1 : 0);
    std::size_t largest = 0;
    for (const auto& row : confusion.cells)
        largest = std::max(largest, *std::max_element(row.begin(), row.end()));
    const int width = std::max<int>({6, static_cast<int>(std::to_string(largest).size()) + 1,
                                     static_cast<int>(std::to_string(confusion.classes).size()) + 1});
    out << "confusion matrix (rows: true class, columns: answer)\n" << std::setw(width) << "";
    for (int column = 0; column < columns; ++column)
        out << std::setw(width) << (column < confusion.classes ? std::to_string(column) : "error");
    out << '\n';
    for (int truth = 0; truth < confusion.classes; ++truth) {
        out << std::setw(width) << truth;
        for (int column = 0; column < columns; ++column)
            out << std::setw(width) << confusion.cells[truth][column];
        out << '\n';
    }
}

}  // namespace

void writeSummary(std::ostream& out, const std::vector<ImageResult>& results, double seconds)
{
    const auto failures = std::count_if(results.begin(), results.end(),
                                        [](const ImageResult& result) { return result.answer < 0; });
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
