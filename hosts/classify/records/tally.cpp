/*
 * One pass over the results fills a Tally, and a second pass counts coverage at each threshold;
 * figuresOf bundles both into the RunFigures that is handed on. The other functions only read the
 * finished confusion map and derive columns, confused pairs and per-class figures from it. The map
 * is sparse, so a pair that never occurred has no entry.
 */
#include "records/tally.hpp"

#include <algorithm>
#include <iterator>

std::size_t Tally::count(int truth, int answer) const
{
    // Uses find because the method is const and operator[] would add an entry; a missing pair
    // counts as 0.
    const auto found = confusion.find({truth, answer});
    return found == confusion.end() ? 0 : found->second;
}

bool Tally::anyFailureOfKnownClass() const
{
    for (const auto& entry : confusion)
        if (entry.first.second == notClassified)
            return true;
    return false;
}

std::vector<int> Tally::columns() const
{
    // The set yields its classes in ascending order. The failure column goes last, although -1
    // would sort first.
    std::vector<int> columns(classes.begin(), classes.end());
    if (anyFailureOfKnownClass())
        columns.push_back(notClassified);
    return columns;
}

bool matrixShown(const Tally& tally)
{
    return tally.classes.size() <= largestMatrixShown;
}

std::vector<ConfusedPair> mostConfusedPairs(const Tally& tally, std::size_t most)
{
    std::vector<ConfusedPair> pairs;
    for (const auto& [key, images] : tally.confusion)
        if (key.first != key.second && key.second != notClassified)
            pairs.push_back({key.first, key.second, images});
    // Clamped because partial_sort must not be given a middle past the end.
    const std::size_t kept = std::min(most, pairs.size());
    std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(kept), pairs.end(),
                      [](const ConfusedPair& a, const ConfusedPair& b) {
                          // The tie-break on the pair fixes the order of equal counts, which
                          // partial_sort alone does not keep stable.
                          return a.images > b.images ||
                                 (a.images == b.images &&
                                  std::make_pair(a.truth, a.answer) < std::make_pair(b.truth, b.answer));
                      });
    pairs.resize(kept);
    return pairs;
}

std::vector<ClassFigures> figuresByClass(const Tally& tally)
{
    std::map<int, ClassFigures> byClass;
    for (const auto& [key, images] : tally.confusion) {
        // The first key of a true class creates its entry and later keys add to it, failures
        // included in images. A class seen only as an answer gets no entry.
        ClassFigures& figures = byClass.try_emplace(key.first, ClassFigures{key.first}).first->second;
        figures.images += images;
        if (key.first == key.second)
            figures.right += images;
    }
    std::vector<ClassFigures> figures;
    for (const auto& entry : byClass)
        figures.push_back(entry.second);
    return figures;
}

namespace {

Tally tallyOf(const std::vector<ImageResult>& results)
{
    Tally tally;
    for (const ImageResult& result : results) {
        ++tally.images;
        const bool failed = result.answer < 0;
        tally.failures += failed;
        if (!result.truth)
            continue;
        ++tally.withTruth;
        tally.correct += *result.truth == result.answer;
        tally.classes.insert(*result.truth);
        // Keeps -1 out of the classes, so failures get a column but never a row.
        if (!failed)
            tally.classes.insert(result.answer);
        ++tally.confusion[{*result.truth, failed ? notClassified : result.answer}];
    }
    return tally;
}

std::vector<Coverage> coverageOf(const std::vector<ImageResult>& results, float minScore)
{
    std::vector<float> thresholds(std::begin(coverageThresholds), std::end(coverageThresholds));
    // Avoids a duplicate row: 0.9 leaves the five thresholds as they are, while 0.7 makes a sixth,
    // sorted between 0.5 and 0.9.
    if (std::find(thresholds.begin(), thresholds.end(), minScore) == thresholds.end())
        thresholds.push_back(minScore);
    std::sort(thresholds.begin(), thresholds.end());
    std::vector<Coverage> coverage;
    for (const float threshold : thresholds)
        coverage.push_back({threshold});
    for (const ImageResult& result : results)
        for (Coverage& atThreshold : coverage) {
            ++atThreshold.images;
            if (!isAnswered(result, atThreshold.threshold))
                continue;
            ++atThreshold.answered;
            if (!result.truth)
                continue;
            ++atThreshold.knownAnswered;
            atThreshold.rightAnswered += *result.truth == result.answer;
        }
    return coverage;
}

}  // namespace

const Coverage& RunFigures::coverageAtMinScore() const
{
    // Requires the coverage that figuresOf built for this same minScore; the result is
    // dereferenced without a check for the end.
    return *std::find_if(coverage.begin(), coverage.end(),
                         [this](const Coverage& atThreshold) { return atThreshold.threshold == minScore; });
}

RunFigures figuresOf(const std::vector<ImageResult>& results, double seconds, float minScore)
{
    return {tallyOf(results), seconds, minScore, coverageOf(results, minScore)};
}
