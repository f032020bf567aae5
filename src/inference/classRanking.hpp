#pragma once
// The order of the classes by their scores, written once: the library's class choice is its
// first, and a host that shows runners-up (classify's --top) takes the ones after it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct RankedClass {
    std::int32_t classIndex;
    float score;
};

// Whether a comes before b: the higher score, and of equal scores the lower index.
inline bool ranksBefore(const RankedClass& a, const RankedClass& b)
{
    return a.score > b.score || (a.score == b.score && a.classIndex < b.classIndex);
}

// The most best of the count scores, best first; a score that is not a number ranks nowhere, so
// that no NaN is ever an answer. Empty when no score is a number.
inline std::vector<RankedClass> rankedClasses(const float* scores, std::size_t count, std::size_t most)
{
    std::vector<RankedClass> ranked;
    for (std::size_t k = 0; k < count; ++k)
        if (!std::isnan(scores[k]))
            ranked.push_back({static_cast<std::int32_t>(k), scores[k]});
    const std::size_t kept = std::min(most, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept),
                      ranked.end(), ranksBefore);
    ranked.resize(kept);
    return ranked;
}
