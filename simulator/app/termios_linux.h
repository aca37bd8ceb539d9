#pragma once

// Line settings through the Linux termios2 interface, which carries any rate in bits per second (43000
// and 56000 included), unlike the fixed B-constants of <termios.h>. Kept apart because <asm/termbits.h>
// cannot share a translation unit with <termios.h>.

#include "observed_line.h"

#include <optional>

namespace mv61q::sim {

struct TerminalLine {
    ObservedLine line;
    bool reportsChanges = false; // extended processing is on: a packet-mode master hears of every change
};

// The rate and stop bits set on the terminal behind `fd`. On a pseudo-terminal master these are the
// settings that the program on the slave side made. Nothing when the settings cannot be read.
std::optional<TerminalLine> ReadTerminalLine(int fd);

// Raw 8-bit mode without flow control at the module's rate, parity and stop bits (1.5 stop bits, which
// termios cannot express, become 2: a receiver checks only the first stop bit). With `reportChanges`
// (a pseudo-terminal) extended processing is set in the local modes: it changes nothing for raw data, but
// makes the kernel report each later change of the settings to a master in packet mode, whoever makes it.
// False on failure, errno set.
bool SetTerminalLine(int fd, const LineCodes& line, bool reportChanges = false);

} // namespace mv61q::sim
