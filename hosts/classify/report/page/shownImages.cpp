#include "report/page/shownImages.hpp"

#include "records/tally.hpp"
#include "report/htmlReport.hpp"
#include "report/page/pageText.hpp"

#include <algorithm>

namespace {

// Most confident first; equal scores keep the order of the run.
void sortByConfidence(std::vector<const ImageResult*>& results)
{
    std::stable_sort(results.begin(), results.end(), [](const ImageResult* a, const ImageResult* b) {
        return winningScore(*a) > winningScore(*b);
    });
}

// Shortens prefix, a folder ending in '/', until path begins with it.
void shrinkToFolderOf(std::string& prefix, const std::string& path)
{
    while (!prefix.empty() && path.compare(0, prefix.size(), prefix) != 0) {
        const std::size_t parentEnd =
            prefix.size() < 2 ? std::string::npos : prefix.find_last_of('/', prefix.size() - 2);
        prefix.erase(parentEnd == std::string::npos ? 0 : parentEnd + 1);
    }
}

// Keeps the first (most confident) thumbnails of each cell, cells in matrix order, until the
// page's budget is spent.
void capCells(Shown& shown)
{
    std::size_t budget = thumbnailsPerPage - shown.mostConfident.size();
    for (auto& [key, images] : shown.cells) {
        sortByConfidence(images);
        images.resize(std::min({images.size(), thumbnailsPerCell, budget}));
        budget -= images.size();
    }
}

}  // namespace

bool isMistake(const ImageResult& result)
{
    return result.truth && result.answer >= 0 && result.answer != *result.truth;
}

Shown shownOf(const std::vector<ImageResult>& results)
{
    Shown shown;
    if (!results.empty())
        shown.folder = results.front().path.substr(0, results.front().path.find_last_of('/') + 1);
    std::vector<const ImageResult*> mistakes;
    for (const ImageResult& result : results) {
        shrinkToFolderOf(shown.folder, result.path);
        if (result.answer == notClassified && shown.failures.size() < failurePathsListed)
            shown.failures.push_back(&result);
        if (isMistake(result)) {
            mistakes.push_back(&result);
            shown.cells[{*result.truth, result.answer}].push_back(&result);
        }
    }
    sortByConfidence(mistakes);
    mistakes.resize(std::min(mistakes.size(), mostConfidentShown));
    shown.mostConfident = std::move(mistakes);
    capCells(shown);
    return shown;
}
