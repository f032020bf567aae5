#pragma once
// How much memory the workers share when --max-memory does not say.

#include <cstddef>

// The memory classify may use: the machine's, or less where its cgroup or one above it (a
// container, a Slurm job) sets a lower limit, under cgroup v2 or v1's memory controller.
std::size_t usableMemory();
