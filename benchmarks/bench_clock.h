#pragma once

// Time for benchmarks: wall time in milliseconds, and this thread's CPU time (what the caller itself
// spends, whatever else the machine is doing).

#include <chrono>
#include <ctime>

namespace mv61q::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace mv61q::bench
