/*
 * Reads class labels and known true classes from text files, and gives each image result its true
 * class. Both readers open their file through one helper and drop a trailing carriage return from
 * each line. The truth table is filled once, in its constructor; lookups put a path into the same
 * absolute form as the stored keys, so the current folder must not change in between.
 */
#include "classNames.hpp"

#include "setupError.hpp"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::ifstream openForReading(const std::string& file, const std::string& what)
{
    std::ifstream stream(file);
    std::error_code unexaminable;
    // On Linux an ifstream can open a folder and fails only when read, which would look like an
    // empty file, so folders are refused here.
    if (!stream || fs::is_directory(file, unexaminable))
        throw SetupError("cannot read the " + what + " file " + file);
    return stream;
}

std::string withoutCarriageReturn(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string comparablePath(const std::string& path)
{
    return fs::absolute(path).lexically_normal().string();
}

std::optional<int> parseClass(std::string_view text)
{
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be a number: "7x" stops before its end, "-1" parses but is negative,
    // and an empty field or one too large for int sets error.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> readLabels(const std::string& labelsFile)
{
    std::ifstream stream = openForReading(labelsFile, "labels");
    std::vector<std::string> labels;
    for (std::string line; std::getline(stream, line);)
        labels.push_back(withoutCarriageReturn(line));
    if (labels.empty())
        throw SetupError("the labels file " + labelsFile + " holds no label");
    return labels;
}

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
    std::ifstream stream = openForReading(truthFile, "truth");
    int lineNumber = 0;
    for (std::string line; std::getline(stream, line);) {
        ++lineNumber;
        line = withoutCarriageReturn(line);
        if (line.empty())
            continue;
        const std::size_t pathEnd = line.find('\t');
        // Without a tab, pathEnd + 1 wraps to 0, but classField is then empty and the line is
        // refused below. In "a.png<TAB>7<TAB>0.9", pathEnd is 5 and classEnd 7, which gives "7";
        // with no second tab, substr clamps the huge length to the rest of the line.
        const std::size_t classEnd = line.find('\t', pathEnd + 1);
        const std::string_view classField =
            pathEnd == std::string::npos
                ? std::string_view()
                : std::string_view(line).substr(pathEnd + 1, classEnd - pathEnd - 1);
        if (classField == notClassifiedWord || classField == notSureWord)
            continue;
        const std::optional<int> trueClass = parseClass(classField);
        if (pathEnd == 0 || !trueClass)
            throw SetupError(truthFile + ":" + std::to_string(lineNumber) +
                             ": expected path<TAB>class");
        // emplace keeps the first class when two lines name the same path.
        trueClasses_.emplace(comparablePath(line.substr(0, pathEnd)), *trueClass);
    }
}

std::optional<int> TruthTable::trueClassOf(const std::string& path) const
{
    const auto found = trueClasses_.find(comparablePath(path));
    if (found == trueClasses_.end())
        return std::nullopt;
    return found->second;
}

void assignTruth(std::vector<ImageResult>& results, const std::optional<TruthTable>& table)
{
    for (ImageResult& result : results)
        result.truth = table ? table->trueClassOf(result.path) : trueClassFromName(result.path);
}
