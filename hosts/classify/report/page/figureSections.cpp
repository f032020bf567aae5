/*
 * Writes the top of the report: the header with its row of headline figures, then the section
 * naming the model files and the image folder. The figures come ready counted in RunFigures, and
 * only ratios and text are made here. Where a ratio would have nothing to divide by, a dash stands
 * in for it.
 */
#include "report/page/pageSections.hpp"

#include "report/page/htmlText.hpp"
#include "report/page/pageText.hpp"

#include <ctime>

namespace {

std::string localDateTime()
{
    const std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    return text;
}

// The strings go into the page unescaped, which lets callers pass entities such as the dash; text
// from outside must be escaped first.
void writeFigure(std::ostream& page, const std::string& name, const std::string& value,
                 const std::string& detail)
{
    page << "<div class=\"figure\"><span class=\"name\">" << name << "</span><span class=\"value\">"
         << value << "</span><span class=\"detail\">" << detail << "</span></div>\n";
}

}  // namespace

void writeHeader(std::ostream& page, const RunFigures& figures)
{
    const Tally& tally = figures.tally;
    page << "<header>\n<h1>Classification report</h1>\n<p class=\"subtitle\">" << localDateTime()
         << "</p>\n<div class=\"figures\">\n";
    writeFigure(page, "Images", std::to_string(tally.images),
                tally.withTruth == tally.images
                    ? "all with a known class"
                    : std::to_string(tally.withTruth) + " with a known class");
    writeFigure(page, "Failures", std::to_string(tally.failures), "could not be classified");
    // Failures of known class stay in the divisor: 90 right, 5 wrong and 5 failed give 90 of 100.
    if (tally.withTruth > 0)
        writeFigure(page, "Accuracy", percent(tally.correct, tally.withTruth),
                    std::to_string(tally.correct) + " of " + std::to_string(tally.withTruth) + " right");
    else
        writeFigure(page, "Accuracy", "&#8212;", "true classes unknown");
    // The default of minus infinity means no threshold was set, and the figure is left out.
    if (figures.minScore != anyScore) {
        const Coverage& coverage = figures.coverageAtMinScore();
        // The two percentages have different bases: answered is over all images, failures
        // included, while right is over answered images of known class only.
        writeFigure(page, "Answered", percent(coverage.answered, coverage.images),
                    "score &#8805; " + scoreText(figures.minScore) + ", " +
                        percent(coverage.rightAnswered, coverage.knownAnswered) + " right");
    }
    writeFigure(page, "Images per second",
                figures.seconds > 0 ? formatted("%.0f", double(tally.images) / figures.seconds)
                                    : "&#8212;",
                formatted("in %.2f s", figures.seconds));
    page << "</div>\n</header>\n";
}

void writeRunSection(std::ostream& page, const Shown& shown, const ReportFacts& facts)
{
    // Paths can hold any bytes, so isolatedHtml escapes them and keeps their text direction from
    // affecting the markup around them.
    page << "<section class=\"run\">\n<h2>Run</h2>\n<dl class=\"run\">"
         << "<dt>Network</dt><dd><code>" << isolatedHtml(facts.model.prototxt) << "</code></dd>"
         << "<dt>Weights</dt><dd><code>" << isolatedHtml(facts.model.caffemodel) << "</code></dd>";
    // Paths in the gallery and the failures are shown below this folder, to stay short.
    if (!shown.folder.empty())
        page << "<dt>Images</dt><dd><code class=\"folder\">" << isolatedHtml(shown.folder) << "</code></dd>";
    page << "</dl>\n</section>\n";
}
