/*
 * Writes the parts of the page that show single images: the most confident mistakes, the wrong
 * answers grouped by class, and the images without an answer. Which images appear is already
 * settled in Shown, while the totals come from Tally, so a heading can count more images than the
 * page pictures. Both galleries draw an image through writeThumbnail. Shown points into the run's
 * results, which must therefore outlive these calls.
 */
#include "report/page/pageSections.hpp"

#include "report/page/htmlText.hpp"
#include "report/page/pageText.hpp"

#include <limits>
#include <map>

namespace {

// The PNG bytes a worker made of the image, as the src of an <img>.
std::string thumbnailDataUri(const std::string& png)
{
    return "data:image/png;base64," + base64(std::vector<std::uint8_t>(png.begin(), png.end()));
}

// The path below the folder that all the paths share (writeRunSection shows it), for an element.
std::string pathBelowFolder(const ImageResult& result, const Shown& shown)
{
    // The folder was shortened until every path began with it, so its length is within the path
    // and substr cannot throw. With folder "a/b/", the path "a/b/c.png" is shown as "c.png".
    return isolatedHtml(std::string_view(result.path).substr(shown.folder.size()));
}

void writeThumbnail(std::ostream& page, const ImageResult& result, const Shown& shown,
                    const ReportFacts& facts)
{
    // The image must have a true class, as *result.truth is read unchecked; shownOf puts only
    // mistakes in the lists that lead here. className gives finished markup for an element. The
    // alt text below uses classText and escapes it, because a <bdi> element cannot stand in an
    // attribute.
    const std::string truth = className(*result.truth, facts);
    const std::string answer = className(result.answer, facts);
    page << "<figure class=\"misclassified\" title=\"" << escapeHtml(result.path)
         << "\"><div class=\"picture\">";
    if (!result.thumbnailPng.empty())
        page << "<img src=\"" << thumbnailDataUri(result.thumbnailPng) << "\" alt=\""
             << escapeHtml(classText(*result.truth, facts) + " read as " + classText(result.answer, facts))
             << "\">";
    else
        page << "<span class=\"unreadable\">unreadable</span>";
    page << "</div><figcaption><span class=\"classes\"><span class=\"truth\">" << truth
         << "</span> &#8594; <span class=\"answer\">" << answer
         << "</span></span><span class=\"score\">score " << scoreText(winningScore(result))
         << "</span><span class=\"path\">"
         << pathBelowFolder(result, shown) << "</span></figcaption></figure>\n";
}

// The images of one (true class, answer) pair that the page shows, and a count of the rest.
void writeCell(std::ostream& page, std::pair<int, int> key, const std::vector<const ImageResult*>& images,
               const Tally& tally, const Shown& shown, const ReportFacts& facts)
{
    // The count covers the whole run, while images was cut to the page's limits and may even be
    // empty: a cell of 11 without pictures still gets its heading and "and 11 more".
    const std::size_t cellCount = tally.count(key.first, key.second);
    page << "<div class=\"cell\" id=\"" << cellAnchor(key.first, key.second) << "\"><h4>answered "
         << className(key.second, facts) << " &#183; " << cellCount << "</h4>\n<div class=\"thumbs\">\n";
    for (const ImageResult* result : images)
        writeThumbnail(page, *result, shown, facts);
    page << "</div>\n";
    // Comparing first keeps the unsigned subtraction from wrapping.
    if (cellCount > images.size())
        page << "<p class=\"more\">and " << cellCount - images.size() << " more</p>\n";
    page << "</div>\n";
}

}  // namespace

void writeMostConfident(std::ostream& page, const Shown& shown, const ReportFacts& facts)
{
    if (shown.mostConfident.empty())
        return;
    page << "<section id=\"confident\">\n<h2>Most confident mistakes</h2>\n<p class=\"note\">The "
            "wrong answers given with the highest scores, highest first: as often as not the "
            "true class is what is wrong.</p>\n<div class=\"thumbs\">\n";
    for (const ImageResult* result : shown.mostConfident)
        writeThumbnail(page, *result, shown, facts);
    page << "</div>\n</section>\n";
}

void writeGallery(std::ostream& page, const Tally& tally, const Shown& shown, const ReportFacts& facts)
{
    // Adds up the wrong answers of each true class, leaving out right answers and failures. Counts
    // of 2 for (7, 8) and 1 for (30, 2) give 2 for class 7 and 1 for class 30, so 3 in the title.
    std::map<int, std::size_t> wrongByTruth;
    for (const auto& [key, count] : tally.confusion)
        if (key.first != key.second && key.second != notClassified)
            wrongByTruth[key.first] += count;
    if (wrongByTruth.empty())
        return;

    std::size_t wrongTotal = 0;
    for (const auto& entry : wrongByTruth)
        wrongTotal += entry.second;
    page << "<section id=\"misclassified\">\n<h2>Misclassified images (" << wrongTotal << ")</h2>\n"
         << "<p class=\"note\">Grouped by true class, as read from the file, then by answer, "
            "most confident first; at most "
         << thumbnailsPerCell << " pictures an answer and " << thumbnailsPerPage
         << " on the page.</p>\n";
    // Both maps are sorted by true class, so each class finds its own cells as one unbroken
    // stretch, without a search through the others. Cells emptied by the page's limit are still in
    // the map and still get written.
    for (const auto& [truth, count] : wrongByTruth) {
        page << "<h3>True class " << className(truth, facts) << " <span class=\"note\">&#183; " << count
             << " wrong</span></h3>\n<div class=\"cells\">\n";
        // The cells are in the order of (true class, answer): this class's begin at its first.
        for (auto cell = shown.cells.lower_bound({truth, std::numeric_limits<int>::min()});
             cell != shown.cells.end() && cell->first.first == truth; ++cell)
            writeCell(page, cell->first, cell->second, tally, shown, facts);
        page << "</div>\n";
    }
    page << "</section>\n";
}

void writeFailures(std::ostream& page, const Tally& tally, const Shown& shown)
{
    if (tally.failures == 0)
        return;
    page << "<section id=\"failures\">\n<h2>Not classified (" << tally.failures << ")</h2>\n"
         << "<p class=\"note\">These images could not be read or the network could not run on them.</p>\n"
         << "<ul class=\"failures\">\n";
    for (const ImageResult* result : shown.failures)
        page << "<li><code class=\"path\">" << pathBelowFolder(*result, shown) << "</code></li>\n";
    page << "</ul>\n";
    // The list holds only the first failures of the run; this line accounts for those past its
    // limit.
    if (tally.failures > shown.failures.size())
        page << "<p class=\"more\">and " << tally.failures - shown.failures.size() << " more</p>\n";
    page << "</section>\n";
}
