#pragma once
// Turning the PATH arguments into the list of images to classify.

#include <cstddef>
#include <string>
#include <vector>

// How "-" reads paths from standard input.
enum class PathSeparator { newline, nul };

struct GatheredPaths {
    std::vector<std::string> images;
    std::size_t entriesSkipped = 0;  // folder entries that could not be read, each said on stderr
};

// Expands each argument in order: a folder becomes the image files under it (recursively, in
// sorted order, chosen by extension), "-" becomes the paths read from standard input (each
// expanded the same way; empty ones are skipped), anything else, a path that cannot even be
// examined included, is taken as an image file as it stands.
//
// Standard input holds one path a line (a carriage return before the newline is dropped), or
// paths each ended by a NUL byte, as find -print0 writes them. A folder or an entry in one that
// cannot be read costs that entry only, as in find: one line on stderr names it and the rest is
// gathered. Throws SetupError when standard input cannot be read or a line of it holds a NUL
// byte.
GatheredPaths gatherPaths(const std::vector<std::string>& arguments, PathSeparator separator);
