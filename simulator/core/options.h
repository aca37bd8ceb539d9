#pragma once

// The command line of mv61q-sim: what the module is, which faults to inject and where its line goes.

#include "answer_shaper.h"
#include "module.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mv61q::sim {

struct Options {
    ModuleSetup module;                   // every module's setup, but for its station and ID
    std::vector<std::uint16_t> stations;  // several modules on the line (--stations); empty: one (--address)
    Faults faults;
    std::optional<std::uint32_t> seed;    // drawn at start when not given
    std::optional<int> pin;               // port number COM<n> pinned in the tool's settings
    bool replacePin = false;              // take the number over from another device until the end
    std::string link;                     // symbolic link made to the line's device
    std::string device;                   // an existing serial device instead of a pseudo-terminal
    std::optional<int> tcpPort;           // RTU frames over TCP on 127.0.0.1 instead of a serial line
    std::optional<int> modbusTcpPort;     // Modbus TCP on 127.0.0.1 instead of a serial line
    bool steady = false;                  // no wander and no noise, unless --wander or --noise say so
    bool control = false;                 // read control lines on standard input
    bool exitWithParent = false;
    bool help = false;
    struct {
        std::bitset<reg::Channels> noise; // channels whose noise an option set
        bool wander = false;
    } given;                              // what --steady leaves alone
};

// Each module in the line's order: module n (from 0) of --stations has its station, the ID after the
// one before (when --id is given), a random source of its own and temperatures n × 10 °C above the
// setup's, so that the modules' live values differ.
std::vector<ModuleSetup> ModuleSetups(const Options& options, std::uint32_t seed);

// Hot-junction temperatures of module n are this much above the first module's, per place in the list.
inline constexpr double StationSpreadC = 10.0;

struct ParsedOptions {
    std::optional<Options> options; // nothing when the command line is wrong
    std::string error;              // what is wrong, naming the option
};

// Parses the arguments that follow the program name. Values follow their option as the next argument or
// after '='. Numbers are decimal; every value is range-checked.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The names of every option, for checks that the help names them all.
std::vector<std::string> OptionNames();

// The text of --help.
std::string HelpText();

} // namespace mv61q::sim
