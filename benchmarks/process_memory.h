#pragma once

// The resident memory and the open descriptors of this process, for benchmarks that print what a workload
// costs.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace mv61q::bench {

// VmRSS of /proc/self/status in KiB; -1 when it cannot be read.
inline long RssKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kib;
}

// The descriptors this process holds open now.
inline long OpenDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace mv61q::bench
