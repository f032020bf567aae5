#include "defaultModel.hpp"

#include <filesystem>
#include <system_error>

namespace {

// The installed model's folder, as a path from the installed executable's folder; installed, the
// files keep the names they have in the source tree.
std::filesystem::path installedModelFile(const char* sourceFile)
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder =
        (executable.parent_path() / CLASSIFY_INSTALLED_MODEL_DIR).lexically_normal();
    if (error || !std::filesystem::is_directory(folder, error))
        return {};
    return folder / std::filesystem::path(sourceFile).filename();
}

}  // namespace

ModelFiles defaultModel()
{
    const std::filesystem::path prototxt = installedModelFile(DIGITS_PROTOTXT);
    if (prototxt.empty())
        return {DIGITS_PROTOTXT, DIGITS_CAFFEMODEL};
    return {prototxt.string(), installedModelFile(DIGITS_CAFFEMODEL).string()};
}
