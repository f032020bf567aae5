#include "workers/parent/usableMemory.hpp"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

std::size_t physicalMemory()
{
    return static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
           static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
}

// The folders of classify's memory cgroup and of those above it, under cgroup v2 or v1, with
// the files that hold their limit and their out-of-memory kills.
struct GroupFiles {
    std::string root;
    std::string limit;
    std::string kills;
};

// Calls visit(folder, group name, files) for classify's memory cgroup and each one above it. A
// group is named as "0::/group" under cgroup v2, as "4:memory:/group" under v1.
void forEachGroup(const std::function<void(const std::string&, const std::string&, const GroupFiles&)>& visit)
{
    std::ifstream membership("/proc/self/cgroup");
    for (std::string line; std::getline(membership, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const GroupFiles files =
            controllers.empty()       ? GroupFiles{"/sys/fs/cgroup", "memory.max", "memory.events"}
            : controllers == "memory" ? GroupFiles{"/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                                                   "memory.oom_control"}
                                      : GroupFiles{};
        if (files.root.empty())
            continue;
        for (std::string group = line.substr(second + 1);; group.erase(group.rfind('/'))) {
            visit(files.root + group + "/", group.empty() ? "/" : group, files);
            if (group.find('/') == std::string::npos || group == "/")
                break;
        }
    }
}

// The number after word in file, 0 when there is none.
std::uint64_t countAfter(const std::string& file, const std::string& word)
{
    std::ifstream in(file);
    for (std::string name; in >> name;)
        if (name == word) {
            std::uint64_t count = 0;
            in >> count;
            return count;
        }
    return 0;
}

}  // namespace

MemoryLimit usableMemory()
{
    MemoryLimit usable{physicalMemory(), "the machine's memory"};
    // A limit file that is missing or says "max" sets none.
    forEachGroup([&](const std::string& folder, const std::string& group, const GroupFiles& files) {
        std::size_t limit = 0;
        if (std::ifstream(folder + files.limit) >> limit && limit < usable.bytes)
            usable = {limit, "memory cgroup " + group + " (" + files.limit + ")"};
    });
    return usable;
}

std::uint64_t outOfMemoryKills()
{
    std::uint64_t kills = countAfter("/proc/vmstat", "oom_kill");
    forEachGroup([&](const std::string& folder, const std::string&, const GroupFiles& files) {
        kills += countAfter(folder + files.kills, "oom_kill");
    });
    return kills;
}
