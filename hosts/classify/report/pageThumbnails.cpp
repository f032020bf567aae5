#include "report/pageThumbnails.hpp"

#include "report/htmlReport.hpp"
#include "report/page/pageText.hpp"
#include "report/page/shownImages.hpp"

#include <algorithm>
#include <optional>

namespace {

using Ranked = PageThumbnails::Ranked;

// The page's order: more confident first, among equals the earlier in the run.
bool comesBefore(const Ranked& a, const Ranked& b)
{
    return a.score > b.score || (a.score == b.score && a.index < b.index);
}

// Puts ranked in its place among the first most of ranked list; returns the one that falls out.
std::optional<Ranked> insertRanked(std::vector<Ranked>& list, const Ranked& ranked, std::size_t most)
{
    list.insert(std::upper_bound(list.begin(), list.end(), ranked, comesBefore), ranked);
    if (list.size() <= most)
        return std::nullopt;
    const Ranked last = list.back();
    list.pop_back();
    return last;
}

bool holds(const std::vector<Ranked>& list, std::size_t index)
{
    return std::any_of(list.begin(), list.end(),
                       [index](const Ranked& ranked) { return ranked.index == index; });
}

}  // namespace

void PageThumbnails::offer(std::size_t index, std::string png)
{
    ImageResult& result = results_[index];
    if (png.empty() || !isMistake(result))
        return;
    result.thumbnailPng = std::move(png);
    const Ranked ranked{winningScore(result), index};
    std::vector<Ranked>& cell = cells_[{*result.truth, result.answer}];
    const std::size_t cellBefore = cell.size();
    const std::optional<Ranked> outOfCell = insertRanked(cell, ranked, thumbnailsPerCell);
    inCells_ += cell.size() - cellBefore;
    const std::optional<Ranked> outOfMostConfident =
        insertRanked(mostConfident_, ranked, mostConfidentShown);
    if (outOfCell)
        release(*outOfCell);
    if (outOfMostConfident)
        release(*outOfMostConfident);
    trimToPageBudget();
}

// The gallery spends the page's budget on the cells in the order of (true class, answer), so
// the pictures past it are the last cells' least confident.
void PageThumbnails::trimToPageBudget()
{
    while (inCells_ > thumbnailsPerPage - mostConfidentShown) {
        const auto last = std::prev(cells_.end());
        const Ranked dropped = last->second.back();
        last->second.pop_back();
        --inCells_;
        if (last->second.empty())
            cells_.erase(last);
        release(dropped);
    }
}

// An image that neither the gallery nor the most confident mistakes show gives its picture up.
void PageThumbnails::release(const Ranked& ranked)
{
    ImageResult& result = results_[ranked.index];
    const auto cell = cells_.find({*result.truth, result.answer});
    if (holds(mostConfident_, ranked.index) || (cell != cells_.end() && holds(cell->second, ranked.index)))
        return;
    std::string().swap(result.thumbnailPng);
}
