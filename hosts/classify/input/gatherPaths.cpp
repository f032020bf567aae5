#include "input/gatherPaths.hpp"

#include "io/fdIo.hpp"

#include "input/textLines.hpp"
#include "messages/messages.hpp"
#include "records/setupError.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The formats OpenCV's imread reads; a folder often holds other files too (labels, notes).
bool hasImageExtension(const fs::path& file)
{
    static constexpr std::array<std::string_view, 22> extensions = {
        ".bmp", ".dib", ".jpeg", ".jpg", ".jpe", ".jp2", ".png", ".webp", ".pbm", ".pgm", ".ppm",
        ".pxm", ".pnm", ".pfm", ".sr", ".ras", ".tiff", ".tif", ".exr", ".hdr", ".pic", ".avif"};
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

class FolderWalk {
public:
    // Sorting whole paths compares them name by name, which gives each folder's files in order,
    // folder by folder.
    std::vector<fs::path> imagesUnder(const fs::path& folder)
    {
        std::vector<fs::path> images;
        collect(folder, images);
        std::sort(images.begin(), images.end());
        return images;
    }

    std::size_t entriesSkipped() const { return skipped_; }

private:
    void collect(const fs::path& folder, std::vector<fs::path>& images)
    {
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error))
            take(*entry, images);
        if (error)
            skip("cannot read folder " + shownPath(folder.string()), error);
    }

    // Links to folders are not followed, as find does not; a link named as an image counts
    // when it leads to a regular file, and a link that leads nowhere is passed over in silence.
    // Only a link costs a call to the system: the other types come with the folder's listing.
    void take(const fs::directory_entry& entry, std::vector<fs::path>& images)
    {
        std::error_code error;
        const bool isLink = entry.is_symlink(error);
        if (!error && !isLink && entry.is_directory(error)) {
            collect(entry.path(), images);
            return;
        }
        if (!hasImageExtension(entry.path()))
            return;
        const bool isRegularFile = !error && entry.is_regular_file(error);
        if (error && error != std::errc::no_such_file_or_directory)
            skip("cannot examine " + shownPath(entry.path().string()), error);
        else if (isRegularFile)
            images.push_back(entry.path());
    }

    void skip(const std::string& what, const std::error_code& error)
    {
        sayLine(what + ": " + error.message());
        ++skipped_;
    }

    std::size_t skipped_ = 0;
};

std::string readStandardInput()
{
    try {
        return readToEnd(STDIN_FILENO);
    } catch (const std::system_error& error) {
        throw SetupError("cannot read standard input: " + errnoText(error.code().value()));
    }
}

// A NUL byte cannot be part of a path, so a line holding one is a list meant for -0, which
// read line by line would give paths that exist nowhere.
std::vector<std::string> standardInputLines(const std::string& text)
{
    std::vector<std::string> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find('\0') != std::string::npos)
            throw SetupError("standard input line " + std::to_string(i + 1) +
                             " holds a NUL byte; -0 reads NUL-separated paths");
    return lines;
}

std::vector<std::string> nulSeparated(std::string_view text)
{
    std::vector<std::string> paths;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        paths.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

std::vector<std::string> standardInputPaths(PathSeparator separator)
{
    const std::string text = readStandardInput();
    return separator == PathSeparator::nul ? nulSeparated(text) : standardInputLines(text);
}

// A path that cannot be examined (a name too long, a loop of links) is taken as an image, so
// that it gets its error line like any other unreadable image.
void addPath(const std::string& argument, FolderWalk& walk, std::vector<std::string>& images)
{
    std::error_code unexaminable;
    if (!fs::is_directory(argument, unexaminable)) {
        images.push_back(argument);
        return;
    }
    for (const fs::path& image : walk.imagesUnder(argument))
        images.push_back(image.string());
}

}  // namespace

GatheredPaths gatherPaths(const std::vector<std::string>& arguments, PathSeparator separator)
{
    GatheredPaths gathered;
    FolderWalk walk;
    for (const std::string& argument : arguments) {
        if (argument != "-") {
            addPath(argument, walk, gathered.images);
            continue;
        }
        for (const std::string& path : standardInputPaths(separator))
            if (!path.empty())
                addPath(path, walk, gathered.images);
    }
    gathered.entriesSkipped = walk.entriesSkipped();
    return gathered;
}
