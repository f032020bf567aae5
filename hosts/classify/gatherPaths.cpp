#include "gatherPaths.hpp"

#include "setupError.hpp"

#include <algorithm>
#include <array>
#include <cctype>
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

// Sorting whole paths compares them name by name, which gives each folder's files in order,
// folder by folder.
std::vector<fs::path> imagesUnder(const fs::path& folder)
{
    std::vector<fs::path> images;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file() && hasImageExtension(entry->path()))
            images.push_back(entry->path());
    }
    if (error)
        throw SetupError("cannot read folder " + folder.string() + ": " + error.message());
    std::sort(images.begin(), images.end());
    return images;
}

// A path that cannot be examined (a name too long, a loop of links) is taken as an image, so
// that it gets its error line like any other unreadable image.
void addPath(const std::string& argument, std::vector<std::string>& gathered)
{
    std::error_code unexaminable;
    if (!fs::is_directory(argument, unexaminable)) {
        gathered.push_back(argument);
        return;
    }
    for (const fs::path& image : imagesUnder(argument))
        gathered.push_back(image.string());
}

}  // namespace

std::vector<std::string> gatherPaths(const std::vector<std::string>& arguments,
                                     std::istream& paths)
{
    std::vector<std::string> gathered;
    for (const std::string& argument : arguments) {
        if (argument != "-") {
            addPath(argument, gathered);
            continue;
        }
        for (std::string line; std::getline(paths, line);)
            if (!line.empty())
                addPath(line, gathered);
    }
    return gathered;
}
