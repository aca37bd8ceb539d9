#pragma once

// The executable's clock and log: monotonic time for the engine, one line per event on standard error.

#include "sim_time.h"

#include <string>

namespace mv61q::sim {

SimTime Now();

// One line on standard error, with the local time to the millisecond, written in one piece.
void LogLine(const std::string& text);

} // namespace mv61q::sim
