/*
 * Finds an image's true class either from the digit its file name begins with or from a table read
 * out of result lines. The constructor fills the table once and stops at the first malformed or
 * contradicting line; after that it is only looked up. Filling and lookup both pass paths through
 * comparablePath, so the current folder must not change in between.
 */
#include "input/truthTable.hpp"

#include "input/textLines.hpp"
#include "output/resultLine.hpp"
#include "records/setupError.hpp"

#include <cctype>
#include <charconv>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string comparablePath(const std::string& path)
{
    return fs::absolute(path).lexically_normal().string();
}

std::optional<int> parseClass(std::string_view text)
{
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts no leading space or plus sign and stops at the first character that is no
    // digit, so "7" gives 7 while "7a", "" and "-1" give nothing.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> trueClassFromName(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (name.empty() || !isDigit(name[0]) || (name.size() > 1 && isDigit(name[1])))
        return std::nullopt;
    return name[0] - '0';
}

TruthTable::TruthTable(const std::string& truthFile)
{
    const std::vector<std::string> lines = readTextFile(truthFile, "truth");
    const auto where = [&](std::size_t lineNumber) {
        return truthFile + ":" + std::to_string(lineNumber);
    };
    for (std::size_t lineNumber = 1; lineNumber <= lines.size(); ++lineNumber) {
        const std::string& line = lines[lineNumber - 1];
        if (line.empty())
            continue;
        const std::optional<ResultFields> fields = readResultLine(line);
        // Skipped before parseClass, which would refuse these words and turn the line into an
        // error.
        if (fields && (fields->classField == notClassifiedWord || fields->classField == notSureWord))
            continue;
        const std::optional<int> trueClass =
            fields && !fields->path.empty() ? parseClass(fields->classField) : std::nullopt;
        if (!trueClass)
            throw SetupError(where(lineNumber) + ": expected path<TAB>class");
        const auto [entry, added] =
            entries_.try_emplace(comparablePath(fields->path), Entry{*trueClass, lineNumber});
        if (!added && entry->second.trueClass != *trueClass)
            throw SetupError(where(entry->second.lineNumber) + " and " + where(lineNumber) +
                             " give " + fields->path + " different classes");
    }
}

std::optional<int> TruthTable::trueClassOf(const std::string& path) const
{
    const auto found = entries_.find(comparablePath(path));
    if (found == entries_.end())
        return std::nullopt;
    return found->second.trueClass;
}

void assignTruth(std::vector<ImageResult>& results, const std::optional<TruthTable>& table)
{
    // An image that a given table does not list gets no truth; its name is not consulted then.
    for (ImageResult& result : results)
        result.truth = table ? table->trueClassOf(result.path) : trueClassFromName(result.path);
}
