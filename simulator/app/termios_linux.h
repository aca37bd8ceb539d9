#pragma once

// Line settings through the Linux termios2 interface, which carries any rate in bits per second (43000
// and 56000 included), unlike the fixed B-constants of <termios.h>. Kept apart because <asm/termbits.h>
// cannot share a translation unit with <termios.h>.

#include "line_settings.h"

#include <optional>

namespace mv61q::sim {

// The rate and stop bits set on the terminal behind `fd`. On a pseudo-terminal master these are the
// settings that the program on the slave side made. Nothing when the settings cannot be read.
std::optional<ObservedLine> ReadTerminalLine(int fd);

// Raw 8-bit mode without flow control at the module's rate, parity and stop bits (1.5 stop bits, which
// termios cannot express, become 2: a receiver checks only the first stop bit). False on failure, errno set.
bool SetTerminalLine(int fd, const LineCodes& line);

} // namespace mv61q::sim
