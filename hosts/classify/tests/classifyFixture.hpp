#pragma once
// The built classify program driven on small networks whose answers are known: the fixture and
// the helpers that the tests of each part share. CLASSIFY_BINARY names the program.

#include "caffeNet.hpp"
#include "scratch.hpp"
#include "tests/runProgram.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Class k is the quadrant of the image that is bright: 0 top left, 1 top right, 2 bottom left,
// 3 bottom right.
inline cv::Mat brightQuadrant(int quadrant)
{
    return imageBrightIn({28, 28}, cv::Rect(quadrant % 2 * 14, quadrant / 2 * 14, 14, 14));
}

inline std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ClassifyTest : public ::testing::Test {
public:  // to the setups of the hostile inputs too
    std::string image(const std::string& name, int quadrant) const
    {
        std::filesystem::create_directories((dir.path() / name).parent_path());
        return dir.writeImage(name, brightQuadrant(quadrant));
    }

    std::string textFile(const std::string& name, const std::string& content) const
    {
        const std::string file = (dir.path() / name).string();
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    std::string fifo(const std::string& name) const
    {
        const std::string file = (dir.path() / name).string();
        mkfifo(file.c_str(), 0600);
        return file;
    }

    ProgramRun classify(std::vector<std::string> arguments, const std::string& stdinText = "") const
    {
        arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
        return runProgram(CLASSIFY_BINARY, arguments, stdinText);
    }

    // The words before the program that run it as an ordinary user would: root reads a folder
    // of mode 0, but not without its capability to override file permissions.
    static std::vector<std::string> withoutFileAccessOverride()
    {
        if (geteuid() != 0)
            return {};
        return {"--bounding-set=-dac_override,-dac_read_search", CLASSIFY_BINARY};
    }

    std::string lockedFolder(const std::string& name)
    {
        const std::filesystem::path folder = dir.path() / name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::none);
        lockedFolders_.push_back(folder);
        return folder.string();
    }

    void TearDown() override
    {
        for (const std::filesystem::path& folder : lockedFolders_)
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }

    ScratchDir dir;
    ModelFiles model = writeNet(dir.path(), "quadrants", regionGridNet(2, 2));

private:
    std::vector<std::filesystem::path> lockedFolders_;
};

inline std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = readFile(entry.path() / "stat");
        // pid (name) state ppid ...: the name may hold spaces, so read from its closing ')'.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent && state != 'Z')
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

inline bool isRunning(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.substr(nameEnd + 2, 1) != "Z";
}

// Polls, so that the test takes only as long as the processes do.
template <typename Condition>
inline bool becomesTrue(Condition condition, std::chrono::seconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::vector<std::string> withModel(const ModelFiles& model, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
    return arguments;
}

inline bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

