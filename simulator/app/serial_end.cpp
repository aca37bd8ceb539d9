#include "serial_end.h"

#include "termios_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace mv61q::sim {

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

std::unique_ptr<SerialEnd> SerialEnd::OpenPseudoTerminal(const LineCodes& line, std::string& error) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = SystemError("posix_openpt");
        return nullptr;
    }
    char name[128] = {};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        error = SystemError("pseudo-terminal set-up");
        close(fd);
        return nullptr;
    }
    // Raw from the start: with the default echo the slave would send our answers straight back to us
    // until a master sets its own mode.
    if (!SetTerminalLine(fd, line)) {
        error = SystemError("pseudo-terminal line settings");
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SerialEnd>(new SerialEnd(fd, name, true));
}

std::unique_ptr<SerialEnd> SerialEnd::OpenDevice(const std::string& path, const LineCodes& line,
                                                 std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(path);
        return nullptr;
    }
    if (!isatty(fd)) {
        error = path + " is not a serial device";
        close(fd);
        return nullptr;
    }
    if (!SetTerminalLine(fd, line)) {
        error = SystemError(path + ": line settings");
        close(fd);
        return nullptr;
    }
    tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<SerialEnd>(new SerialEnd(fd, path, false));
}

SerialEnd::~SerialEnd() {
    close(fd_);
}

std::optional<ObservedLine> SerialEnd::Observe() const {
    if (!pseudoTerminal_)
        return std::nullopt;
    return ReadTerminalLine(fd_);
}

bool SerialEnd::Configure(const LineCodes& line) {
    if (pseudoTerminal_)
        return true;
    tcdrain(fd_);
    return SetTerminalLine(fd_, line);
}

} // namespace mv61q::sim
