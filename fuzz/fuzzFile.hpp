#pragma once
// A file of this process's own under the temporary folder, rewritten with each input the fuzzer
// hands over: the library takes paths, not bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class FuzzFile {
public:
    explicit FuzzFile(const std::string& name);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    void write(const std::uint8_t* data, std::size_t size) const;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};
