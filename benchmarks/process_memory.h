#pragma once

// The resident memory of this process, for benchmarks that print what a workload costs.

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace mv61q::bench
