#pragma once
// How much memory the workers share when --max-memory does not say, and whether the kernel's
// out-of-memory killer has ended a process of classify's.

#include <cstddef>
#include <cstdint>
#include <string>

struct MemoryLimit {
    std::size_t bytes;
    std::string source;  // "the machine's memory", "memory cgroup /job (memory.max)"
};

// The memory classify may use: the machine's, or less where its cgroup or one above it (a
// container, a Slurm job) sets a lower limit, under cgroup v2 or v1's memory controller.
MemoryLimit usableMemory();

// How many processes the out-of-memory killer has ended so far in classify's cgroup and those
// above it, and on the whole machine: a count that rises when it ends a worker.
std::uint64_t outOfMemoryKills();
