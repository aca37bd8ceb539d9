/*
 * Reads and writes a terminal's line settings through the TCGETS2 and TCSETS2 ioctls.
 * SetTerminalLine turns a module's line codes into raw 8-bit settings, and ReadTerminalLine
 * reports the rate, stop bits and extended-processing flag now in force.
 */
#include "termios_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace mv61q::sim {

namespace {

// The fixed speed code where termios has one, so that ordinary tools (stty, cfgetospeed) read the rate;
// BOTHER with the rate in c_ospeed for 43000 and 56000.
tcflag_t SpeedCode(int rate) {
    switch (rate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return BOTHER;
    }
}

} // namespace

std::optional<TerminalLine> ReadTerminalLine(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return std::nullopt;
    return TerminalLine{{static_cast<int>(settings.c_ospeed), (settings.c_cflag & CSTOPB) != 0},
                        (settings.c_lflag & EXTPROC) != 0};
}

bool SetTerminalLine(int fd, const LineCodes& line, bool reportChanges) {
    const auto rate = BaudRateOfCode(line.baud);
    // A baud code without a known rate fails here, before the terminal is touched.
    if (!rate)
        return false;
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    settings.c_iflag = 0;
    settings.c_oflag = 0;
    settings.c_lflag = reportChanges ? EXTPROC : 0;
    settings.c_cflag = CS8 | CREAD | CLOCAL | SpeedCode(*rate);
    // Parity code 1 is odd and any other non-zero code even; 0 sends no parity bit.
    if (line.parity != 0)
        settings.c_cflag |= PARENB | (line.parity == 1 ? PARODD : 0);
    if (line.stopBits != 0)
        settings.c_cflag |= CSTOPB;
    settings.c_ispeed = settings.c_ospeed = static_cast<speed_t>(*rate);
    // With both at 0 a read returns at once with whatever has arrived, even nothing, instead of
    // waiting for a first byte.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &settings) == 0;
}

} // namespace mv61q::sim
