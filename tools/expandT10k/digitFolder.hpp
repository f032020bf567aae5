#pragma once
// The digits written into a folder that others may write to (/tmp, a shared scratch space).

#include "t10kDigits.hpp"

#include <filesystem>
#include <string>
#include <vector>

// Writes digit i as folder/<label>-<i>.png, making the folder, and returns the paths in order.
// The folder is opened without following a link, and each file is written under a new name in it
// and renamed over its own, as mv does: a link found there is replaced, and what it leads to
// never touched. Throws std::runtime_error when the folder is a link or a file, or when a file
// cannot be written.
std::vector<std::string> writeDigitsReplacingLinks(const std::vector<Digit>& digits,
                                                   const std::filesystem::path& folder);
