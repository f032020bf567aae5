#pragma once
// Writing a file so that it is never seen half written: a reader finds the old content or the
// new one, whatever stops the writing (a full disk, a quota, a crash).

#include <filesystem>
#include <string_view>

// Writes content to a new file in file's folder, flushes it to the disk, then renames it to file,
// as mv does: a link named file is replaced by the new file, and what it led to is untouched. Throws std::system_error, with the errno of the step that failed, after removing the new file;
// file is then as it was.
void replaceFile(const std::filesystem::path& file, std::string_view content);
