/*
 * Takes engine time from the steady clock and log stamps from the wall clock, so setting the
 * system time shifts the stamps but not the engine's timing.
 */
#include "log.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace mv61q::sim {

SimTime Now() {
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now().time_since_epoch());
}

void LogLine(const std::string& text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::array<char, 32> stamp{};
    const std::size_t length = std::strftime(stamp.data(), stamp.size(), "%H:%M:%S", &local);
    // Starts on strftime's terminator, at index 8; 5000000 ns becomes ".005 ".
    std::snprintf(stamp.data() + length, stamp.size() - length, ".%03ld ", now.tv_nsec / 1000000);
    const std::string line = stamp.data() + text + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

} // namespace mv61q::sim
