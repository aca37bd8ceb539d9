#pragma once

// Control lines, read while the simulator runs (mv61q-sim --control reads them on standard input), so
// that a test or a technician can change what the thermocouples do:
//
//   true CH|all DEG          the true temperature; the hot junction follows it with the time constant
//   hot CH|all DEG           the hot-junction temperature, at once
//   ramp DEG_PER_MIN         every true temperature changes at this rate from now (0 stops it)
//   bias CH|all DEG          the sensor's error
//   noise CH|all DEG         the standard deviation of a reading's noise
//   open|stuck|reversed CH|all on|off    a sensor fault
//
// A line may start with "station N" to change one module of several; else every module changes.

#include "engine.h"
#include "sim_time.h"

#include <string>
#include <string_view>

namespace mv61q::sim {

struct ControlResult {
    bool done = false;
    std::string message; // what was done, or what is wrong with the line
};

ControlResult ApplyControl(std::string_view line, Engine& engine, SimTime now);

} // namespace mv61q::sim
