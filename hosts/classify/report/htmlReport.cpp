/*
 * Builds the whole page in memory, section by section, and touches the disk only once it is
 * complete. The section writers append to one stream in page order, between the main element that
 * writeHead opens and the closing tags written after the failures. The confusion section's links
 * lead to anchors further down the page.
 */
#include "report/htmlReport.hpp"

#include "messages/messages.hpp"
#include "report/page/fileReplacement.hpp"
#include "report/page/pageSections.hpp"
#include "report/page/styleSheet.hpp"

#include <sstream>
#include <system_error>

namespace {

void writeHead(std::ostream& page)
{
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Classification report</title>\n<style>"
         << styleSheet << "</style>\n</head>\n<body>\n<main>\n";
}

}  // namespace

bool writeHtmlReport(const std::string& reportPath, const std::vector<ImageResult>& results,
                     const RunFigures& figures, const ReportFacts& facts)
{
    const Tally& tally = figures.tally;
    // Computed once and shared, so the run, most confident, gallery and failures sections work
    // from the same selection.
    const Shown shown = shownOf(results);
    std::ostringstream page;
    writeHead(page);
    writeHeader(page, figures);
    writeRunSection(page, shown, facts);
    writeMatrix(page, tally, facts);
    writeScoreHistograms(page, tally, results);
    writeCoverageTable(page, figures);
    writeMostConfident(page, shown, facts);
    writeGallery(page, tally, shown, facts);
    writeFailures(page, tally, shown);
    page << "</main>\n</body>\n</html>\n";
    // Only std::system_error becomes a false return; other exceptions reach the caller.
    try {
        // The report written before stays whole until this one is.
        replaceFile(reportPath, page.str());
    } catch (const std::system_error& error) {
        sayLine("cannot write the report " + reportPath + ": " + error.code().message());
        return false;
    }
    return true;
}
