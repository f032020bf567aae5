#include "htmlReport.hpp"

#include "fileKind.hpp"
#include "fileReplacement.hpp"
#include "htmlText.hpp"
#include "setupError.hpp"
#include "tally.hpp"
#include "thumbnail.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace {

// The images the page shows, picked in one pass after the tally: per matrix cell the most
// confident wrong answers, the most confident mistakes of the whole run, the first failures.
struct Shown {
    std::map<std::pair<int, int>, std::vector<const ImageResult*>> cells;  // (truth, answer)
    std::vector<const ImageResult*> mostConfident;
    std::vector<const ImageResult*> failures;
    std::size_t cellThumbnails = 0;  // thumbnails in the cells, within thumbnailsPerPage
    std::string folder;              // the folder all paths share, ending in '/', or empty
};

float winningScore(const ImageResult& result)
{
    return result.best.empty() ? anyScore : result.best.front().score;
}

bool isMistake(const ImageResult& result)
{
    return result.truth && result.answer >= 0 && result.answer != *result.truth;
}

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
        shown.cellThumbnails += images.size();
    }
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

bool hasLabel(int index, const ReportFacts& facts)
{
    return index >= 0 && std::size_t(index) < facts.labels.size();
}

// The class's label, or its index; for an attribute, once escaped.
std::string classText(int index, const ReportFacts& facts)
{
    return hasLabel(index, facts) ? facts.labels[std::size_t(index)] : std::to_string(index);
}

// The same as the content of an element.
std::string className(int index, const ReportFacts& facts)
{
    return hasLabel(index, facts) ? isolatedHtml(classText(index, facts)) : std::to_string(index);
}

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string localDateTime()
{
    const std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    return text;
}

struct Rgb {
    double r, g, b;
};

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
    const Rgb background{255 + (base.r - 255) * strength, 255 + (base.g - 255) * strength,
                         255 + (base.b - 255) * strength};
    const Rgb darkText{31, 35, 40};
    const double luminance = relativeLuminance(background);
    const double contrastWithDark = (luminance + 0.05) / (relativeLuminance(darkText) + 0.05);
    const double contrastWithWhite = 1.05 / (luminance + 0.05);
    return "background:" + cssColour(background) +
           ";color:" + (contrastWithWhite > contrastWithDark ? "#ffffff" : cssColour(darkText));
}

const char* const styleSheet = R"(
*{box-sizing:border-box}
body{margin:0;background:#f3f5f8;color:#1f2328;
 font:14px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Liberation Sans","DejaVu Sans",sans-serif}
main{max-width:1080px;margin:0 auto;padding:28px 24px 40px}
h1{font-size:24px;margin:0;font-weight:650;letter-spacing:-.01em}
h2{font-size:17px;margin:0 0 4px;font-weight:650}
h3{font-size:15px;margin:22px 0 8px;padding-bottom:4px;border-bottom:1px solid #e4e8ee}
h4{font-size:13px;margin:0 0 6px;font-weight:600;color:#424a53}
.subtitle,.note,.more{color:#59636e}
.subtitle{margin:4px 0 0}
.figures{display:grid;grid-template-columns:repeat(auto-fit,minmax(180px,1fr));gap:12px;margin:20px 0 0}
.figure{background:#fff;border:1px solid #d8dee4;border-radius:8px;padding:14px 16px}
.figure .value{display:block;font-size:26px;font-weight:650;font-variant-numeric:tabular-nums}
.figure .name{color:#59636e;font-size:12px;text-transform:uppercase;letter-spacing:.05em}
.figure .detail{color:#59636e;font-size:12px}
section{background:#fff;border:1px solid #d8dee4;border-radius:8px;padding:20px 24px;margin-top:16px}
dl.run{display:grid;grid-template-columns:max-content 1fr;gap:2px 16px;margin:0}
dl.run dt{color:#59636e}
dl.run dd{margin:0}
code,.path{font-family:ui-monospace,"DejaVu Sans Mono","Liberation Mono",monospace;font-size:12px;
 overflow-wrap:anywhere}
.matrix{overflow-x:auto;margin-top:12px}
table.confusion{border-collapse:separate;border-spacing:3px;font-variant-numeric:tabular-nums}
table.confusion th{font-weight:600;color:#424a53;padding:2px 6px;white-space:nowrap}
table.confusion thead th{vertical-align:bottom}
table.confusion tbody th{text-align:right}
table.confusion td{min-width:44px;height:34px;padding:0 6px;text-align:center;border-radius:4px;
 background:#f6f8fa;color:#8c959f}
table.confusion td[style]{font-weight:600}
table.confusion td a{color:inherit;text-decoration:none;display:block}
table.confusion td.total,table.confusion th.total{color:#59636e;font-weight:400;background:none}
table.confusion .corner{text-align:left;font-weight:400;color:#59636e;font-size:12px}
.axis{color:#59636e;font-size:12px;font-weight:400;text-transform:uppercase;letter-spacing:.05em}
.cells{display:flex;flex-wrap:wrap;gap:14px 28px}
.thumbs{display:flex;flex-wrap:wrap;gap:10px}
figure{margin:0;width:124px}
figure .picture{height:104px;display:flex;align-items:center;justify-content:center;
 background:#f6f8fa;border:1px solid #e4e8ee;border-radius:6px}
figure img{image-rendering:pixelated;display:block}
figure .unreadable{color:#8c959f;font-size:12px}
figcaption{font-size:12px;margin-top:4px}
figcaption .classes{display:block;font-weight:600;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
figcaption .path{display:block;color:#59636e;font-size:11px;white-space:nowrap;overflow:hidden;
 text-overflow:ellipsis}
.more{font-size:13px;margin:6px 0 0}
ul.failures{margin:8px 0 0;padding-left:20px}
figcaption .score{display:block;color:#424a53;font-size:11px;font-variant-numeric:tabular-nums}
.histograms{display:grid;grid-template-columns:1fr 1fr;gap:24px;margin-top:12px}
.bars{display:flex;align-items:flex-end;gap:2px;height:120px;border-bottom:1px solid #8c959f}
.bars span{flex:1;min-width:0}
.histogram.right .bars span{background:#0969da}
.histogram.wrong .bars span{background:#cf222e}
.edges{display:flex;gap:2px;color:#59636e;font-size:10px;font-variant-numeric:tabular-nums}
.edges span{flex:1;min-width:0;overflow:hidden}
table.coverage{border-collapse:collapse;margin-top:12px;font-variant-numeric:tabular-nums}
table.coverage th,table.coverage td{padding:4px 14px;text-align:right;border-bottom:1px solid #e4e8ee}
table.coverage th{font-weight:600;color:#424a53}
table.coverage tr.chosen td{font-weight:650}
)";

void writeHead(std::ostream& page)
{
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Classification report</title>\n<style>"
         << styleSheet << "</style>\n</head>\n<body>\n<main>\n";
}

void writeFigure(std::ostream& page, const std::string& name, const std::string& value,
                 const std::string& detail)
{
    page << "<div class=\"figure\"><span class=\"name\">" << name << "</span><span class=\"value\">"
         << value << "</span><span class=\"detail\">" << detail << "</span></div>\n";
}

std::string percent(std::size_t part, std::size_t whole)
{
    return whole == 0 ? "&#8212;" : formatted("%.1f&#8239;%%", 100.0 * double(part) / double(whole));
}

void writeSummary(std::ostream& page, const Tally& tally, const Shown& shown,
                  const std::vector<ImageResult>& results, const ReportFacts& facts)
{
    page << "<header>\n<h1>Classification report</h1>\n<p class=\"subtitle\">" << localDateTime()
         << "</p>\n<div class=\"figures\">\n";
    writeFigure(page, "Images", std::to_string(tally.images),
                tally.withTruth == tally.images
                    ? "all with a known class"
                    : std::to_string(tally.withTruth) + " with a known class");
    writeFigure(page, "Failures", std::to_string(tally.failures), "could not be classified");
    if (tally.withTruth > 0)
        writeFigure(page, "Accuracy", percent(tally.correct, tally.withTruth),
                    std::to_string(tally.correct) + " of " + std::to_string(tally.withTruth) + " right");
    else
        writeFigure(page, "Accuracy", "&#8212;", "true classes unknown");
    if (facts.minScore != anyScore) {
        const Coverage coverage = coverageAt(results, facts.minScore);
        writeFigure(page, "Answered", percent(coverage.answered, coverage.images),
                    "score &#8805; " + scoreText(facts.minScore) + ", " +
                        percent(coverage.rightAnswered, coverage.knownAnswered) + " right");
    }
    writeFigure(page, "Images per second",
                facts.seconds > 0 ? formatted("%.0f", double(tally.images) / facts.seconds) : "&#8212;",
                formatted("in %.2f s", facts.seconds));
    page << "</div>\n</header>\n<section class=\"run\">\n<h2>Run</h2>\n<dl class=\"run\">"
         << "<dt>Network</dt><dd><code>" << isolatedHtml(facts.model.prototxt) << "</code></dd>"
         << "<dt>Weights</dt><dd><code>" << isolatedHtml(facts.model.caffemodel) << "</code></dd>";
    // Paths in the gallery and the failures are shown below this folder, to stay short.
    if (!shown.folder.empty())
        page << "<dt>Images</dt><dd><code class=\"folder\">" << isolatedHtml(shown.folder) << "</code></dd>";
    page << "</dl>\n</section>\n";
}

std::string cellAnchor(int truth, int answer)
{
    return "t" + std::to_string(truth) + "-a" + std::to_string(answer);
}

void writeMatrix(std::ostream& page, const Tally& tally, const ReportFacts& facts)
{
    page << "<section id=\"confusion\">\n<h2>Confusion matrix</h2>\n";
    if (tally.withTruth == 0) {
        page << "<p class=\"note\">The true classes are unknown: give files names that begin with "
                "their class, or pass --truth.</p>\n</section>\n";
        return;
    }
    page << "<p class=\"note\">Rows are the true classes, columns the answers, over the images of "
            "known class. Wrong answers link to their images below.</p>\n";

    std::size_t largestRight = 0, largestWrong = 0;
    for (const auto& [key, count] : tally.confusion) {
        std::size_t& largest = key.first == key.second ? largestRight : largestWrong;
        largest = std::max(largest, count);
    }
    const std::vector<int> columns = tally.columns();

    page << "<div class=\"matrix\"><table class=\"confusion\">\n<thead><tr><th class=\"corner\">"
            "true&#160;&#8595; answer&#160;&#8594;</th>";
    for (int column : columns)
        page << (column == notClassified ? "<th scope=\"col\" title=\"not classified\">error"
                                         : "<th scope=\"col\">" + className(column, facts))
             << "</th>";
    page << "<th class=\"total\" scope=\"col\">images</th></tr></thead>\n<tbody>\n";

    const Rgb right{9, 105, 218}, wrong{207, 34, 46};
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
            if (isRight)
                page << count;
            else
                page << "<a href=\"#" << (answer == notClassified ? "failures" : cellAnchor(truth, answer))
                     << "\">" << count << "</a>";
            page << "</td>";
        }
        page << "<td class=\"total\">" << rowTotal << "</td></tr>\n";
    }
    page << "</tbody></table></div>\n</section>\n";
}

// The bins of a histogram of winning scores, given by their edges. Scores that all lie in 0..1
// are most often probabilities, crowded near 1: tenths up to 0.9, then a bin for each further
// nine. Other scores get ten equal bins over their range.
struct Bins {
    std::vector<double> edges;

    std::size_t count() const { return edges.size() - 1; }
    std::size_t of(float score) const
    {
        const auto above = std::upper_bound(edges.begin() + 1, edges.end() - 1, double(score));
        return std::size_t(above - edges.begin()) - 1;
    }
};

Bins binsFor(const std::vector<ImageResult>& results)
{
    double low = 0, high = 1;
    for (const ImageResult& result : results)
        if (result.answer >= 0 && std::isfinite(winningScore(result))) {
            low = std::min(low, double(winningScore(result)));
            high = std::max(high, double(winningScore(result)));
        }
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

void writeCoverageTable(std::ostream& page, const std::vector<ImageResult>& results, const Tally& tally,
                        const ReportFacts& facts)
{
    if (tally.failures == tally.images)
        return;
    std::vector<float> thresholds{anyScore, 0.5f, 0.9f, 0.99f, 0.999f};
    if (std::find(thresholds.begin(), thresholds.end(), facts.minScore) == thresholds.end())
        thresholds.push_back(facts.minScore);
    std::sort(thresholds.begin(), thresholds.end());
    page << "<section id=\"coverage\">\n<h2>Accuracy against coverage</h2>\n<p class=\"note\">An "
            "answer whose winning score is below the threshold is set aside as not sure: the "
            "coverage is the share of all images still answered, the accuracy is over the "
            "answered images of known class.</p>\n<table class=\"coverage\"><thead><tr>"
            "<th>score at least</th><th>answered</th><th>coverage</th><th>accuracy</th></tr>"
            "</thead>\n<tbody>\n";
    for (float threshold : thresholds) {
        const Coverage coverage = coverageAt(results, threshold);
        page << "<tr" << (threshold == facts.minScore ? " class=\"chosen\"" : "") << "><td>"
             << (threshold == anyScore ? "any" : scoreText(threshold)) << "</td><td>"
             << coverage.answered << "</td><td>" << percent(coverage.answered, coverage.images)
             << "</td><td>"
             << (tally.withTruth == 0 ? "&#8212;" : percent(coverage.rightAnswered, coverage.knownAnswered))
             << "</td></tr>\n";
    }
    page << "</tbody></table>\n</section>\n";
}

std::string shownPath(const ImageResult& result, const Shown& shown)
{
    return isolatedHtml(std::string_view(result.path).substr(shown.folder.size()));
}

void writeThumbnail(std::ostream& page, const ImageResult& result, const Shown& shown,
                    const ReportFacts& facts)
{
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
         << shownPath(result, shown) << "</span></figcaption></figure>\n";
}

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
    for (const auto& [truth, count] : wrongByTruth) {
        page << "<h3>True class " << className(truth, facts) << " <span class=\"note\">&#183; " << count
             << " wrong</span></h3>\n<div class=\"cells\">\n";
        for (const auto& [key, images] : shown.cells) {
            if (key.first != truth)
                continue;
            const std::size_t cellCount = tally.count(key.first, key.second);
            page << "<div class=\"cell\" id=\"" << cellAnchor(key.first, key.second) << "\"><h4>answered "
                 << className(key.second, facts) << " &#183; " << cellCount << "</h4>\n<div class=\"thumbs\">\n";
            for (const ImageResult* result : images)
                writeThumbnail(page, *result, shown, facts);
            page << "</div>\n";
            if (cellCount > images.size())
                page << "<p class=\"more\">and " << cellCount - images.size() << " more</p>\n";
            page << "</div>\n";
        }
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
        page << "<li><code class=\"path\">" << shownPath(*result, shown) << "</code></li>\n";
    page << "</ul>\n";
    if (tally.failures > shown.failures.size())
        page << "<p class=\"more\">and " << tally.failures - shown.failures.size() << " more</p>\n";
    page << "</section>\n";
}

// The file that a link named as the report leads to: the page replaces that file, and the link
// stays.
std::filesystem::path reportTarget(const std::string& reportPath)
{
    std::error_code unresolvable;
    const std::filesystem::path target = std::filesystem::weakly_canonical(reportPath, unresolvable);
    return unresolvable ? std::filesystem::path(reportPath) : target;
}

// A report renamed over the file that stdout or stderr writes to would unlink what they wrote.
void requireApartFromStandardStreams(const std::string& reportPath)
{
    struct stat report {};
    if (stat(reportPath.c_str(), &report) != 0)
        return;
    const std::pair<int, const char*> streams[] = {{STDOUT_FILENO, "the results on standard output"},
                                                   {STDERR_FILENO, "the messages on standard error"}};
    for (const auto& [fd, what] : streams) {
        struct stat stream {};
        if (fstat(fd, &stream) == 0 && stream.st_dev == report.st_dev && stream.st_ino == report.st_ino)
            throw SetupError("the report " + reportPath + " would replace " + what);
    }
}

}  // namespace

void requireWritableReport(const std::string& reportPath)
{
    // A FIFO would block the run once the images are classified; a device or a folder is no page.
    if (const std::optional<std::string> kind = nonRegularKind(reportPath))
        throw SetupError("cannot write the report " + reportPath + ": not a regular file but " + *kind);
    namespace fs = std::filesystem;
    const fs::path file = reportTarget(reportPath);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ignored;
    // A report made read-only is kept, although a rename could replace it.
    const bool writable = !reportPath.empty() && fs::is_directory(folder, ignored) &&
                          access(folder.c_str(), W_OK) == 0 &&
                          (!fs::exists(file, ignored) || access(file.c_str(), W_OK) == 0);
    if (!writable)
        throw SetupError("cannot write the report " + reportPath);
    requireApartFromStandardStreams(reportPath);
}

namespace {

std::string normalisedPath(const std::string& path)
{
    std::error_code unexaminable;
    const std::filesystem::path absolute = std::filesystem::absolute(path, unexaminable);
    return unexaminable ? path : absolute.lexically_normal().string();
}

}  // namespace

void requireReportApartFrom(const std::string& reportPath, const std::vector<InputFile>& inputs)
{
    struct stat report {};
    const bool reportExists = stat(reportPath.c_str(), &report) == 0;
    const std::string reportNormal = normalisedPath(reportPath);
    for (const InputFile& input : inputs) {
        struct stat file {};
        const bool sameFile = reportExists && stat(input.path.c_str(), &file) == 0 &&
                              file.st_dev == report.st_dev && file.st_ino == report.st_ino;
        if (sameFile || normalisedPath(input.path) == reportNormal)
            throw SetupError("the report " + reportPath + " would overwrite the " + input.what +
                             " " + input.path);
    }
}

bool writeHtmlReport(const std::string& reportPath, const std::vector<ImageResult>& results,
                     const ReportFacts& facts)
{
    const Tally tally = tallyOf(results);
    const Shown shown = shownOf(results);
    std::ostringstream page;
    writeHead(page);
    writeSummary(page, tally, shown, results, facts);
    writeMatrix(page, tally, facts);
    writeScoreHistograms(page, tally, results);
    writeCoverageTable(page, results, tally, facts);
    writeMostConfident(page, shown, facts);
    writeGallery(page, tally, shown, facts);
    writeFailures(page, tally, shown);
    page << "</main>\n</body>\n</html>\n";
    try {
        // The report written before stays whole until this one is.
        replaceFile(reportTarget(reportPath), page.str());
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "classify: cannot write the report %s: %s\n", reportPath.c_str(),
                     error.code().message().c_str());
        return false;
    }
    return true;
}
