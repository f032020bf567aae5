#include "tally.hpp"

std::size_t Tally::count(int truth, int answer) const
{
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
    std::vector<int> columns(classes.begin(), classes.end());
    if (anyFailureOfKnownClass())
        columns.push_back(notClassified);
    return columns;
}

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
        if (!failed)
            tally.classes.insert(result.answer);
        ++tally.confusion[{*result.truth, failed ? notClassified : result.answer}];
    }
    return tally;
}

Coverage coverageAt(const std::vector<ImageResult>& results, float minScore)
{
    Coverage coverage{minScore};
    for (const ImageResult& result : results) {
        ++coverage.images;
        if (!isAnswered(result, minScore))
            continue;
        ++coverage.answered;
        if (!result.truth)
            continue;
        ++coverage.knownAnswered;
        coverage.rightAnswered += *result.truth == result.answer;
    }
    return coverage;
}
