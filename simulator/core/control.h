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

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv61q::sim {

struct ControlResult {
    bool done = false;
    std::string message; // what was done, or what is wrong with the line
};

ControlResult ApplyControl(std::string_view line, Engine& engine, SimTime now);

// Cuts control input into lines as it comes, in pieces of any size. A line ends at a line break ("\n"
// or "\r\n"), the last one also at the end of input. A line longer than MaxLineBytes is no control
// input: it is reported once, as soon as it is known, and dropped whole up to its line break, so that
// none of it is carried out.
class ControlLines {
public:
    static constexpr std::size_t MaxLineBytes = 4096;

    struct Line {
        std::string text;     // without its line break
        bool tooLong = false; // a line that is dropped (text empty)
    };

    // The lines these bytes complete.
    std::vector<Line> Add(std::string_view bytes);
    // At the end of input: the last line, when it had no line break.
    std::optional<Line> Finish();

private:
    static Line Complete(std::string text);

    std::string pending_;
    bool dropping_ = false; // within a line that was too long: everything up to its line break goes
};

} // namespace mv61q::sim
