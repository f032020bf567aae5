#include "modelLocation.hpp"

#include <filesystem>
#include <system_error>

namespace {

// An installed classify finds the installed model beside its own prefix; one run from the build
// tree finds the source tree's.
std::filesystem::path bundledModelFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path installed =
        (executable.parent_path() / CLASSIFY_INSTALLED_MODEL_DIR).lexically_normal();
    if (!error && std::filesystem::is_directory(installed, error))
        return installed;
    return CLASSIFY_MODEL_DIR;
}

}  // namespace

ModelFiles bundledModel()
{
    const std::filesystem::path folder = bundledModelFolder();
    return {(folder / "digits.prototxt").string(), (folder / "digits.caffemodel").string()};
}
