/*
 * Joins the folder named by CLASSIFY_MODEL_DIR with two file names; whether those files exist is
 * not checked here.
 */
#include "modelLocation.hpp"

#include <filesystem>

namespace {

std::filesystem::path bundledModelFolder()
{
    return CLASSIFY_MODEL_DIR;
}

}  // namespace

ModelPaths bundledModel()
{
    const std::filesystem::path folder = bundledModelFolder();
    return {(folder / "digits.prototxt").string(), (folder / "digits.caffemodel").string()};
}
