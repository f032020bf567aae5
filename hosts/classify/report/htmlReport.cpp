#include "htmlReport.hpp"

#include "htmlText.hpp"
#include "setupError.hpp"
#include "thumbnail.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

constexpr int notClassified = -1;

// What the page needs from the results, gathered in one pass so that large runs cost one
// counter per image and at most thumbnailsPerCell kept pointers per matrix cell.
struct Tally {
    struct Cell {
        std::size_t count = 0;
        std::vector<const ImageResult*> shown;
    };

    std::size_t images = 0;
    std::size_t failures = 0;
    std::size_t withTruth = 0;
    std::size_t correct = 0;
    std::set<int> classes;
    std::map<std::pair<int, int>, Cell> cells; // (truth, answer), answer notClassified allowed
    std::vector<const ImageResult*> failuresShown;
    std::string folder; // the folder all paths share, ending in '/', or empty
};

// Shortens prefix, a folder ending in '/', until path begins with it.
void shrinkToFolderOf(std::string& prefix, const std::string& path)
{
    while (!prefix.empty() && path.compare(0, prefix.size(), prefix) != 0) {
        const std::size_t parentEnd =
            prefix.size() < 2 ? std::string::npos : prefix.find_last_of('/', prefix.size() - 2);
        prefix.erase(parentEnd == std::string::npos ? 0 : parentEnd + 1);
    }
}

Tally tallied(const std::vector<ImageResult>& results)
{
    Tally tally;
    if (!results.empty())
        tally.folder = results.front().path.substr(0, results.front().path.find_last_of('/') + 1);
    for (const ImageResult& result : results) {
        ++tally.images;
        shrinkToFolderOf(tally.folder, result.path);
        if (result.answer == notClassified) {
            ++tally.failures;
            if (tally.failuresShown.size() < failurePathsListed)
                tally.failuresShown.push_back(&result);
        } else {
            tally.classes.insert(result.answer);
        }
        if (!result.truth)
            continue;
        ++tally.withTruth;
        tally.classes.insert(*result.truth);
        if (result.answer == *result.truth)
            ++tally.correct;
        Tally::Cell& cell = tally.cells[{*result.truth, result.answer}];
        ++cell.count;
        if (result.answer != *result.truth && result.answer != notClassified &&
            cell.shown.size() < thumbnailsPerCell)
            cell.shown.push_back(&result);
    }
    return tally;
}

std::string className(int index, const ReportFacts& facts)
{
    if (index >= 0 && std::size_t(index) < facts.labels.size())
        return escapeHtml(facts.labels[std::size_t(index)]);
    return std::to_string(index);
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
.figures{display:grid;grid-template-columns:repeat(4,1fr);gap:12px;margin:20px 0 0}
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
 font-weight:600}
table.confusion td a{color:inherit;text-decoration:none;display:block}
table.confusion td.zero{background:#f6f8fa;color:#8c959f;font-weight:400}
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

void writeSummary(std::ostream& page, const Tally& tally, const ReportFacts& facts)
{
    page << "<header>\n<h1>Classification report</h1>\n<p class=\"subtitle\">" << localDateTime()
         << "</p>\n<div class=\"figures\">\n";
    writeFigure(page, "Images", std::to_string(tally.images),
                tally.withTruth == tally.images
                    ? "all with a known class"
                    : std::to_string(tally.withTruth) + " with a known class");
    writeFigure(page, "Failures", std::to_string(tally.failures), "could not be classified");
    if (tally.withTruth > 0)
        writeFigure(page, "Accuracy",
                    formatted("%.1f&#8239;%%", 100.0 * double(tally.correct) / double(tally.withTruth)),
                    std::to_string(tally.correct) + " of " + std::to_string(tally.withTruth) + " right");
    else
        writeFigure(page, "Accuracy", "&#8212;", "true classes unknown");
    writeFigure(page, "Images per second",
                facts.seconds > 0 ? formatted("%.0f", double(tally.images) / facts.seconds) : "&#8212;",
                formatted("in %.2f s", facts.seconds));
    page << "</div>\n</header>\n<section class=\"run\">\n<h2>Run</h2>\n<dl class=\"run\">"
         << "<dt>Network</dt><dd><code>" << escapeHtml(facts.model.prototxt) << "</code></dd>"
         << "<dt>Weights</dt><dd><code>" << escapeHtml(facts.model.caffemodel) << "</code></dd>";
    // Paths in the gallery and the failures are shown below this folder, to stay short.
    if (!tally.folder.empty())
        page << "<dt>Images</dt><dd><code class=\"folder\">" << escapeHtml(tally.folder) << "</code></dd>";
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
    page << "<p class=\"note\">Rows are the true classes, columns the answers. Wrong answers link "
            "to their images below.</p>\n";

    std::size_t largestRight = 0, largestWrong = 0;
    bool anyFailure = false;
    for (const auto& [key, cell] : tally.cells) {
        std::size_t& largest = key.first == key.second ? largestRight : largestWrong;
        largest = std::max(largest, cell.count);
        anyFailure = anyFailure || key.second == notClassified;
    }
    std::vector<int> columns(tally.classes.begin(), tally.classes.end());
    if (anyFailure)
        columns.push_back(notClassified);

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
            const auto found = tally.cells.find({truth, answer});
            const std::size_t count = found == tally.cells.end() ? 0 : found->second.count;
            rowTotal += count;
            if (count == 0) {
                page << "<td class=\"zero\">0</td>";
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

std::string shownPath(const ImageResult& result, const Tally& tally)
{
    return escapeHtml(std::string_view(result.path).substr(tally.folder.size()));
}

void writeThumbnail(std::ostream& page, const ImageResult& result, const Tally& tally,
                    const ReportFacts& facts)
{
    const std::string truth = className(*result.truth, facts);
    const std::string answer = className(result.answer, facts);
    page << "<figure class=\"misclassified\" title=\"" << escapeHtml(result.path)
         << "\"><div class=\"picture\">";
    if (const auto dataUri = thumbnailDataUri(result.path))
        page << "<img src=\"" << *dataUri << "\" alt=\"" << truth << " read as " << answer << "\">";
    else
        page << "<span class=\"unreadable\">unreadable</span>";
    page << "</div><figcaption><span class=\"classes\"><span class=\"truth\">" << truth
         << "</span> &#8594; <span class=\"answer\">" << answer
         << "</span></span><span class=\"path\">" << shownPath(result, tally)
         << "</span></figcaption></figure>\n";
}

void writeGallery(std::ostream& page, const Tally& tally, const ReportFacts& facts)
{
    std::map<int, std::size_t> wrongByTruth;
    for (const auto& [key, cell] : tally.cells)
        if (key.first != key.second && key.second != notClassified)
            wrongByTruth[key.first] += cell.count;
    if (wrongByTruth.empty())
        return;

    std::size_t wrongTotal = 0;
    for (const auto& entry : wrongByTruth)
        wrongTotal += entry.second;
    page << "<section id=\"misclassified\">\n<h2>Misclassified images (" << wrongTotal << ")</h2>\n"
         << "<p class=\"note\">Grouped by true class, as read from the file, then by answer.</p>\n";
    for (const auto& [truth, count] : wrongByTruth) {
        page << "<h3>True class " << className(truth, facts) << " <span class=\"note\">&#183; " << count
             << " wrong</span></h3>\n<div class=\"cells\">\n";
        for (const auto& [key, cell] : tally.cells) {
            if (key.first != truth || cell.shown.empty())
                continue;
            page << "<div class=\"cell\" id=\"" << cellAnchor(key.first, key.second) << "\"><h4>answered "
                 << className(key.second, facts) << " &#183; " << cell.count << "</h4>\n<div class=\"thumbs\">\n";
            for (const ImageResult* result : cell.shown)
                writeThumbnail(page, *result, tally, facts);
            page << "</div>\n";
            if (cell.count > cell.shown.size())
                page << "<p class=\"more\">and " << cell.count - cell.shown.size() << " more</p>\n";
            page << "</div>\n";
        }
        page << "</div>\n";
    }
    page << "</section>\n";
}

void writeFailures(std::ostream& page, const Tally& tally)
{
    if (tally.failures == 0)
        return;
    page << "<section id=\"failures\">\n<h2>Not classified (" << tally.failures << ")</h2>\n"
         << "<p class=\"note\">These images could not be read or the network could not run on them.</p>\n"
         << "<ul class=\"failures\">\n";
    for (const ImageResult* result : tally.failuresShown)
        page << "<li><code class=\"path\">" << shownPath(*result, tally) << "</code></li>\n";
    page << "</ul>\n";
    if (tally.failures > tally.failuresShown.size())
        page << "<p class=\"more\">and " << tally.failures - tally.failuresShown.size() << " more</p>\n";
    page << "</section>\n";
}

} // namespace

void requireWritableReport(const std::string& reportPath)
{
    namespace fs = std::filesystem;
    const fs::path file(reportPath);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ignored;
    const bool writable = !reportPath.empty() && !fs::is_directory(file, ignored) &&
                          fs::is_directory(folder, ignored) && access(folder.c_str(), W_OK) == 0 &&
                          (!fs::exists(file, ignored) || access(file.c_str(), W_OK) == 0);
    if (!writable)
        throw SetupError("cannot write the report " + reportPath);
}

bool writeHtmlReport(const std::string& reportPath, const std::vector<ImageResult>& results,
                     const ReportFacts& facts)
{
    const Tally tally = tallied(results);
    std::ofstream page(reportPath, std::ios::binary | std::ios::trunc);
    if (page) {
        writeHead(page);
        writeSummary(page, tally, facts);
        writeMatrix(page, tally, facts);
        writeGallery(page, tally, facts);
        writeFailures(page, tally);
        page << "</main>\n</body>\n</html>\n";
        page.close();
    }
    if (!page) {
        std::fprintf(stderr, "classify: cannot write the report %s\n", reportPath.c_str());
        return false;
    }
    return true;
}
