/*
 * Loads a whole file as bytes and cuts it into lines; the cutting is a function of its own, so
 * text from elsewhere gets the same treatment of byte order mark and line ends.
 */
#include "input/textLines.hpp"

#include "input/fileKind.hpp"
#include "records/setupError.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::vector<std::string> splitLines(std::string_view text)
{
    // Left in place, the mark would become part of the first line, and so of the first label or
    // path.
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix(byteOrderMark.size());
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        // The limit matters when the last line has no newline: for "ab", end is 2 and end + 1
        // would pass the text's size. A final newline adds no empty line.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::vector<std::string> readTextFile(const std::string& file, const std::string& what)
{
    // A FIFO would block the opening, a device might never end.
    if (nonRegularKind(file))
        throw SetupError("cannot read the " + what + " file " + file);
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw SetupError("cannot read the " + what + " file " + file);
    const std::string content{std::istreambuf_iterator<char>(stream), {}};
    if (stream.bad())
        throw SetupError("cannot read the " + what + " file " + file);
    return splitLines(content);
}
