#pragma once
// Telling the files a reader can take in one go from those that may block it or never end.

#include <optional>
#include <string>

// What path names, following links, when that is not a regular file: "a directory", "a FIFO",
// "a character device", "a block device" or "a socket". Nothing for a regular file, and nothing
// for a path that cannot be examined (its reader then says why it cannot be read).
std::optional<std::string> nonRegularKind(const std::string& path);
