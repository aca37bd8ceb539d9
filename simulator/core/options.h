#pragma once

// The command line of mv61q-sim: what the module is, which faults to inject and where its line goes.

#include "answer_shaper.h"
#include "module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mv61q::sim {

struct Options {
    ModuleSetup module;
    Faults faults;
    std::optional<std::uint32_t> seed; // drawn at start when not given
    std::optional<int> pin;            // port number COM<n> pinned in the tool's settings
    std::string link;                  // symbolic link made to the line's device
    std::string device;                // an existing serial device instead of a pseudo-terminal
    bool exitWithParent = false;
    bool help = false;
};

struct ParsedOptions {
    std::optional<Options> options; // nothing when the command line is wrong
    std::string error;              // what is wrong, naming the option
};

// Parses the arguments that follow the program name. Values follow their option as the next argument or
// after '='. Numbers are decimal; every value is range-checked.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string HelpText();

} // namespace mv61q::sim
