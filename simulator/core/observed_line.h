#pragma once

// What the far end of the line has set, as far as the simulator can see it through a pseudo-terminal: its
// rate in bits per second and whether it uses two stop bits. A pseudo-terminal carries no parity, so
// parity is not looked at.

#include "line_codes.h"

#include <optional>

namespace mv61q::sim {

struct ObservedLine {
    int baud = 0;
    bool twoStopBits = false;
    bool operator==(const ObservedLine&) const = default;
};

// True when a peer with these settings would understand the module on this line: same rate and same
// number of stop bits. One and a half stop bits never match, since a termios peer cannot set them.
bool LineMatches(const LineCodes& module, const ObservedLine& seen);

// The master's settings under which bytes came, where they can be seen; nothing where they cannot (a
// serial device, a TCP connection): there every module is taken to hear them.
using Seen = std::optional<ObservedLine>;

// What a master at the module's own settings would set.
ObservedLine ObservedLineOf(const LineCodes& line);

} // namespace mv61q::sim
