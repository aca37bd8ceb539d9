#pragma once

// The resident memory and the open descriptors of a process, for benchmarks that print what a workload
// costs.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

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

// The descriptors a process (by default this one) holds open now, but the threads' wake-up descriptors
// (eventfd): Qt starts threads as their work comes (the records' writer at the first record, its thread
// pool when work comes and goes), each with one, so that their number at one moment says nothing of
// what the process holds (ports, files, pipes, sockets). -1 when the process's descriptors cannot be read.
inline long OpenDescriptors(long pid = 0) {
    const std::string folder = pid == 0 ? std::string("/proc/self/fd") : "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return -1;
    long count = 0;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code gone; // closed meanwhile
        const std::string target = std::filesystem::read_symlink(it->path(), gone).string();
        if (!gone && target != "anon_inode:[eventfd]")
            ++count;
    }
    return count;
}

} // namespace mv61q::bench
