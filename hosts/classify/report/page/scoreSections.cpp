/*
 * Draws the winning scores as bar charts and tabulates accuracy against coverage. The charts are
 * counted here: binsFor derives one set of edges from all the answers, each answer is put in its
 * bin, and the charts of right and wrong answers share those edges, so bars at the same place mean
 * the same scores. The coverage table only formats figures computed beforehand. Both sections are
 * left out when every image failed.
 */
#include "report/page/pageSections.hpp"

#include "report/page/pageText.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The bins of a histogram of winning scores, given by their edges. Scores that all lie in 0..1
// are most often probabilities, crowded near 1: tenths up to 0.9, then a bin for each further
// nine. Other scores get ten equal bins over their range.
struct Bins {
    // In ascending order, one more than there are bins. There must be at least two, or count() and
    // of() have no bin to speak of.
    std::vector<double> edges;

    std::size_t count() const { return edges.size() - 1; }
    std::size_t of(float score) const
    {
        // Leaving the outer edges out of the search puts scores beyond them in the first or last
        // bin, so the index is always valid. With the edges for 0..1, a score of 0.95 stops at
        // 0.99 and gives bin 9; a score of 1 passes all the inner edges and gives bin 12, the
        // last.
        const auto above = std::upper_bound(edges.begin() + 1, edges.end() - 1, double(score));
        return std::size_t(above - edges.begin()) - 1;
    }
};

Bins binsFor(const std::vector<ImageResult>& results)
{
    // The range starts as 0..1 and only widens: scores from -2 to 8 give edges -2, -1 and so on to
    // 8. Infinite scores and NaN are passed over, as no equal bins could be made from them.
    double low = 0, high = 1;
    for (const ImageResult& result : results)
        if (result.answer >= 0 && std::isfinite(winningScore(result))) {
            low = std::min(low, double(winningScore(result)));
            high = std::max(high, double(winningScore(result)));
        }
    // Comparing exactly is sound here: both keep their starting values unless a score lay outside
    // them.
    if (low == 0 && high == 1)
        return {{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.99, 0.999, 0.9999, 1}};
    Bins bins;
    for (int k = 0; k <= 10; ++k)
        bins.edges.push_back(low + (high - low) * k / 10);
    return bins;
}

void writeHistogram(std::ostream& page, const char* kind, const std::string& title,
                    const std::vector<std::size_t>& counts, const Bins& bins)
{
    std::size_t total = 0, largest = 0;
    for (std::size_t count : counts) {
        total += count;
        largest = std::max(largest, count);
    }
    page << "<div class=\"histogram " << kind << "\"><h4>" << title << " &#183; " << total
         << "</h4><div class=\"bars\">";
    // Heights are relative to the largest bin: counts of 2 and 8 become 25.0% and 100.0%. A chart
    // without answers gets flat bars instead of a division by zero.
    for (std::size_t bin = 0; bin < counts.size(); ++bin)
        page << "<span title=\"" << formatted("%g", bins.edges[bin]) << " to "
             << formatted("%g", bins.edges[bin + 1]) << ": " << counts[bin] << "\" style=\"height:"
             << formatted("%.1f", largest == 0 ? 0.0 : 100.0 * double(counts[bin]) / double(largest))
             << "%\"></span>";
    page << "</div><div class=\"edges\">";
    for (std::size_t bin = 0; bin < counts.size(); ++bin)
        page << "<span>" << formatted("%g", bins.edges[bin]) << "</span>";
    page << "</div></div>\n";
}

}  // namespace

void writeScoreHistograms(std::ostream& page, const Tally& tally, const std::vector<ImageResult>& results)
{
    if (tally.failures == tally.images)
        return;
    const Bins bins = binsFor(results);
    std::vector<std::size_t> right(bins.count()), wrong(bins.count()), all(bins.count());
    for (const ImageResult& result : results) {
        if (result.answer < 0)
            continue;
        const std::size_t bin = bins.of(winningScore(result));
        ++all[bin];
        // An answer whose true class is unknown counts only in all, which is drawn only when no
        // true class is known.
        if (result.truth)
            ++(*result.truth == result.answer ? right : wrong)[bin];
    }
    page << "<section id=\"scores\">\n<h2>Winning scores</h2>\n<p class=\"note\">How sure the "
            "network was of its answers: the score of the class it answered, in bins from the "
            "edge below each bar, each histogram scaled to its own largest bar.</p>\n<div class=\"histograms\">\n";
    if (tally.withTruth > 0) {
        writeHistogram(page, "right", "Right answers", right, bins);
        writeHistogram(page, "wrong", "Wrong answers", wrong, bins);
    } else {
        writeHistogram(page, "right", "Answers (true classes unknown)", all, bins);
    }
    page << "</div>\n</section>\n";
}

void writeCoverageTable(std::ostream& page, const RunFigures& figures)
{
    const Tally& tally = figures.tally;
    if (tally.failures == tally.images)
        return;
    page << "<section id=\"coverage\">\n<h2>Accuracy against coverage</h2>\n<p class=\"note\">An "
            "answer whose winning score is below the threshold is set aside as not sure: the "
            "coverage is the share of all images still answered, the accuracy is over the "
            "answered images of known class.</p>\n<table class=\"coverage\"><thead><tr>"
            "<th>score at least</th><th>answered</th><th>coverage</th><th>accuracy</th></tr>"
            "</thead>\n<tbody>\n";
    // The chosen row is found by exact equality, so it is marked only if a threshold is the very
    // value of minScore. Of 100 images, 80 answered give a coverage of 80.0; if 60 of those have a
    // known class and 54 are right, the accuracy is 90.0.
    for (const Coverage& coverage : figures.coverage) {
        const float threshold = coverage.threshold;
        page << "<tr" << (threshold == figures.minScore ? " class=\"chosen\"" : "") << "><td>"
             << (threshold == anyScore ? "any" : scoreText(threshold)) << "</td><td>"
             << coverage.answered << "</td><td>" << percent(coverage.answered, coverage.images)
             << "</td><td>"
             << (tally.withTruth == 0 ? "&#8212;" : percent(coverage.rightAnswered, coverage.knownAnswered))
             << "</td></tr>\n";
    }
    page << "</tbody></table>\n</section>\n";
}
