/*
 * Turns a result into a line of fields split by tabs, and takes the first two fields of such a
 * line apart again. resultLine() escapes a path only when it must and marks that with a leading
 * backslash; readResultLine() goes by that mark to decide whether to undo the escaping. An escaped
 * path holds no raw tab, so the first tab ends the path either way.
 */
#include "output/resultLine.hpp"

#include <algorithm>

namespace {

bool needsEscaping(std::string_view path)
{
    return path.find_first_of("\\\t\n") != std::string_view::npos;
}

std::string escaped(std::string_view path)
{
    std::string text;
    for (const char c : path) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

std::optional<std::string> unescaped(std::string_view text)
{
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            path += text[i];
            continue;
        }
        // Steps on to the character after the backslash; a backslash that ends the text has none,
        // and the text is refused.
        if (++i == text.size())
            return std::nullopt;
        if (text[i] == '\\')
            path += '\\';
        else if (text[i] == 't')
            path += '\t';
        else if (text[i] == 'n')
            path += '\n';
        else
            return std::nullopt;
    }
    return path;
}

// A negative class gives a bare tab, as does one past the labels, so the columns after it keep
// their places.
std::string labelColumn(int classIndex, const std::vector<std::string>& labels)
{
    const auto index = static_cast<std::size_t>(classIndex);
    return '\t' + (classIndex >= 0 && index < labels.size() ? labels[index] : std::string());
}

}  // namespace

std::string resultLine(const ImageResult& result, const std::vector<std::string>& labels,
                       const LineFormat& format)
{
    std::string line = needsEscaping(result.path) ? '\\' + escaped(result.path) : result.path;
    if (result.answer < 0)
        return line + '\t' + std::string(notClassifiedWord);
    const bool answered = isAnswered(result, format.minScore);
    line += '\t' + (answered ? std::to_string(result.answer) : std::string(notSureWord));
    if (!labels.empty())
        line += labelColumn(answered ? result.answer : -1, labels);
    if (format.top > 0) {
        // There may be fewer scores than top asks for: 4 scores and a top of 9 give 4 groups.
        const std::size_t shown = std::min<std::size_t>(result.best.size(), format.top);
        for (std::size_t rank = 0; rank < shown; ++rank) {
            const ClassScore& best = result.best[rank];
            line += '\t' + std::to_string(best.classIndex);
            if (!labels.empty())
                line += labelColumn(best.classIndex, labels);
            line += '\t' + scoreText(best.score);
        }
    } else if (format.winningScore && !result.best.empty()) {
        line += '\t' + scoreText(result.best.front().score);
    }
    return line;
}

std::optional<ResultFields> readResultLine(std::string_view line)
{
    const bool isEscaped = !line.empty() && line.front() == '\\';
    if (isEscaped)
        line.remove_prefix(1);
    const std::size_t pathEnd = line.find('\t');
    if (pathEnd == std::string_view::npos)
        return std::nullopt;
    // Without a second tab this is npos; the length computed from it below then reaches past the
    // end, and substr() stops at the end of the line.
    const std::size_t classEnd = line.find('\t', pathEnd + 1);
    const std::string_view pathField = line.substr(0, pathEnd);
    std::optional<std::string> path =
        isEscaped ? unescaped(pathField) : std::optional<std::string>(pathField);
    if (!path)
        return std::nullopt;
    return ResultFields{std::move(*path),
                        std::string(line.substr(pathEnd + 1, classEnd - pathEnd - 1))};
}
