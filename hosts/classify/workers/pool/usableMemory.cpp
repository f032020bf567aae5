#include "usableMemory.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

std::size_t physicalMemory()
{
    return static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
           static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
}

// Lowers usable to the limit that file sets in the folder of group under root, or of a group
// above it; a file that is missing or says "max" sets none.
void lowerToGroupLimits(std::size_t& usable, const std::string& root, std::string group,
                        const std::string& file)
{
    for (;; group.erase(group.rfind('/'))) {
        std::size_t limit = 0;
        if (std::ifstream(root + group + "/" + file) >> limit)
            usable = std::min(usable, limit);
        if (group.find('/') == std::string::npos || group == "/")
            return;
    }
}

}  // namespace

// A group is named as "0::/group" under cgroup v2, as "4:memory:/group" under v1.
std::size_t usableMemory()
{
    std::size_t usable = physicalMemory();
    std::ifstream membership("/proc/self/cgroup");
    for (std::string line; std::getline(membership, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (controllers.empty())
            lowerToGroupLimits(usable, "/sys/fs/cgroup", group, "memory.max");
        else if (controllers == "memory")
            lowerToGroupLimits(usable, "/sys/fs/cgroup/memory", group, "memory.limit_in_bytes");
    }
    return usable;
}
