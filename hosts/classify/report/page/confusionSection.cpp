/*
 * Writes the confusion section in one of three forms: a note when no true class is known, two
 * short tables when there are too many classes, or the full shaded matrix. The matrix takes two
 * passes over the counts, the first to find the largest ones and the second to write cells shaded
 * against them. Each form must close the section element that writeMatrix opens at the start.
 */
#include "report/page/pageSections.hpp"

#include "report/page/pageText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Rgb {
    double r, g, b;
};

// Undoes the sRGB gamma of each channel and weights the results by how bright the eye finds them:
// 0 for black, 1 for white.
double relativeLuminance(Rgb colour)
{
    auto linear = [](double channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

std::string cssColour(Rgb colour)
{
    // Room for exactly "#rrggbb" and the terminating zero, so channels must stay within 0 to 255.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround(colour.r)),
                  int(std::lround(colour.g)), int(std::lround(colour.b)));
    return text;
}

// Background from white towards the base colour by the count's share of the largest count, and
// whichever of dark or white text contrasts more with it.
std::string shadedStyle(std::size_t count, std::size_t largest, Rgb base)
{
    const double share = largest == 0 ? 0.0 : double(count) / double(largest);
    // Even a single count stays visibly tinted next to an empty cell.
    const double strength = 0.12 + 0.88 * std::sqrt(share);
    // Strength 0 would give white and 1 the base colour; the square root lifts small shares. For
    // 25 of 100 on the blue base, the share is 0.25 and the strength 0.12 + 0.88 * 0.5 = 0.56, so
    // red is 255 - 246 * 0.56, about 117, and the background #75abea.
    const Rgb background{255 + (base.r - 255) * strength, 255 + (base.g - 255) * strength,
                         255 + (base.b - 255) * strength};
    const Rgb darkText{31, 35, 40};
    const double luminance = relativeLuminance(background);
    // Contrast is the lighter luminance plus 0.05 over the darker plus 0.05. This takes the
    // background as lighter than the dark text, which holds for both base colours in use; white's
    // luminance of 1 gives the 1.05 below.
    const double contrastWithDark = (luminance + 0.05) / (relativeLuminance(darkText) + 0.05);
    const double contrastWithWhite = 1.05 / (luminance + 0.05);
    return "background:" + cssColour(background) +
           ";color:" + (contrastWithWhite > contrastWithDark ? "#ffffff" : cssColour(darkText));
}

// In place of a matrix of many classes: the most confused pairs, linked to their images, and
// each class's figures.
void writeConfusionInBrief(std::ostream& page, const Tally& tally, const ReportFacts& facts)
{
    page << "<p class=\"note\">The matrix of " << tally.classes.size()
         << " classes is not shown, as it has more than " << largestMatrixShown
         << ": the most confused pairs and each class's figures stand for it.</p>\n"
            "<table class=\"brief\">\n<thead><tr><th scope=\"col\">true class</th>"
            "<th scope=\"col\">answer</th><th scope=\"col\">images</th></tr></thead>\n<tbody>\n";
    for (const ConfusedPair& pair : mostConfusedPairs(tally, confusedPairsShown))
        page << "<tr><td>" << className(pair.truth, facts) << "</td><td>"
             << className(pair.answer, facts) << "</td><td><a href=\"#"
             << cellAnchor(pair.truth, pair.answer) << "\">" << pair.images << "</a></td></tr>\n";
    page << "</tbody></table>\n<table class=\"brief\">\n<thead><tr><th scope=\"col\">true "
            "class</th><th scope=\"col\">images</th><th scope=\"col\">right</th></tr></thead>\n"
            "<tbody>\n";
    for (const ClassFigures& figures : figuresByClass(tally))
        page << "<tr><td>" << className(figures.truth, facts) << "</td><td>" << figures.images
             << "</td><td>" << figures.right << "</td></tr>\n";
    // Closes the section opened by writeMatrix, which returns straight after this call.
    page << "</tbody></table>\n</section>\n";
}

}  // namespace

void writeMatrix(std::ostream& page, const Tally& tally, const ReportFacts& facts)
{
    page << "<section id=\"confusion\">\n<h2>Confusion matrix</h2>\n";
    if (tally.withTruth == 0) {
        page << "<p class=\"note\">The true classes are unknown: give files names that begin with "
                "their class, or pass --truth.</p>\n</section>\n";
        return;
    }
    if (!matrixShown(tally)) {
        writeConfusionInBrief(page, tally, facts);
        return;
    }
    page << "<p class=\"note\">Rows are the true classes, columns the answers, over the images of "
            "known class. Wrong answers link to their images below.</p>\n";

    // Right and wrong counts have separate scales, so mistakes stay visible beside far larger
    // right counts: with 950 right and at most 10 wrong in a cell, the cell of 10 still gets the
    // full red. Failures count towards the wrong scale.
    std::size_t largestRight = 0, largestWrong = 0;
    for (const auto& [key, count] : tally.confusion) {
        std::size_t& largest = key.first == key.second ? largestRight : largestWrong;
        largest = std::max(largest, count);
    }
    // The header and every row walk this same list, which keeps the cells under their headings.
    const std::vector<int> columns = tally.columns();

    page << "<div class=\"matrix\"><table class=\"confusion\">\n<thead><tr><th class=\"corner\">"
            "true&#160;&#8595; answer&#160;&#8594;</th>";
    for (int column : columns)
        page << (column == notClassified ? "<th scope=\"col\" title=\"not classified\">error"
                                         : "<th scope=\"col\">" + className(column, facts))
             << "</th>";
    page << "<th class=\"total\" scope=\"col\">images</th></tr></thead>\n<tbody>\n";

    const Rgb right{9, 105, 218}, wrong{207, 34, 46};
    // A class that occurs only as an answer still gets a row, all zeros with a total of 0.
    for (int truth : tally.classes) {
        page << "<tr><th scope=\"row\">" << className(truth, facts) << "</th>";
        std::size_t rowTotal = 0;
        for (int answer : columns) {
            const std::size_t count = tally.count(truth, answer);
            rowTotal += count;
            if (count == 0) {
                // The plain cell: a model of many classes has hundreds of thousands of them.
                page << "<td>0</td>";
                continue;
            }
            const bool isRight = truth == answer;
            page << "<td style=\"" << shadedStyle(count, isRight ? largestRight : largestWrong,
                                                  isRight ? right : wrong)
                 << "\">";
            // Right answers have no images to link to. Failures of every class share one section,
            // while each wrong pair has its own anchor.
            if (isRight)
                page << count;
            else
                page << "<a href=\"#" << (answer == notClassified ? "failures" : cellAnchor(truth, answer))
                     << "\">" << count << "</a>";
            page << "</td>";
        }
        // The failure column is part of the sum, so the total is the number of images of this true
        // class.
        page << "<td class=\"total\">" << rowTotal << "</td></tr>\n";
    }
    page << "</tbody></table></div>\n</section>\n";
}
