#include "fuzzFile.hpp"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

FuzzFile::FuzzFile(const std::string& name)
    : path_((std::filesystem::temp_directory_path() /
             ("classifier-fuzz-" + std::to_string(getpid()) + "-" + name))
                .string())
{
}

FuzzFile::~FuzzFile()
{
    std::remove(path_.c_str());
}

void FuzzFile::write(const std::uint8_t* data, std::size_t size) const
{
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    // The fuzzer cannot go on without its file; stopping says so louder than any return value.
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}
