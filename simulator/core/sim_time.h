#pragma once

// Time as the simulated module sees it: microseconds on a monotonic clock whose epoch does not matter.
// The core never reads a clock itself; the caller hands it the time, so tests and the fuzz target drive it.

#include <chrono>

namespace mv61q::sim {

using SimTime = std::chrono::microseconds;

} // namespace mv61q::sim
