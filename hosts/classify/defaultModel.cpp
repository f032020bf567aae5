#include "defaultModel.hpp"

#include <filesystem>
#include <system_error>

namespace {

// The model's folder, found from the executable's folder: where it is installed, and where the
// build places a copy beside the built classify. Without /proc, the folder it is installed in.
std::filesystem::path modelFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return CLASSIFY_INSTALLED_MODEL_PATH;
    return (executable.parent_path() / CLASSIFY_INSTALLED_MODEL_DIR).lexically_normal();
}

}  // namespace

ModelFiles defaultModel()
{
    const std::filesystem::path folder = modelFolder();
    return {(folder / "digits.prototxt").string(), (folder / "digits.caffemodel").string()};
}
