#include "serial_end.h"

#include "termios_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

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
    // until a master sets its own mode. Packet mode with extended processing: each change of the
    // slave's settings reaches us as a status byte, read ahead of the data still waiting, so that a
    // request is judged by the settings in force when it was written, not when we came to read it.
    int packetMode = 1;
    if (!SetTerminalLine(fd, line, true) || ioctl(fd, TIOCPKT, &packetMode) != 0) {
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

std::optional<ObservedLine> SerialEnd::Observe() {
    if (!pseudoTerminal_)
        return std::nullopt;
    const auto terminal = ReadTerminalLine(fd_);
    if (!terminal)
        return std::nullopt;
    reportsChanges_ = terminal->reportsChanges;
    return terminal->line;
}

bool SerialEnd::MasterPresent() const {
    pollfd probe{fd_, 0, 0};
    return !(poll(&probe, 1, 0) > 0 && (probe.revents & POLLHUP) != 0);
}

Bytes SerialEnd::TakeWaiting() {
    Bytes waiting;
    for (;;) {
        const Read read = ReadSome();
        if (read.kind == Read::Kind::MasterChanged)
            reportWaiting_ = true;
        if (read.kind != Read::Kind::Data)
            return waiting;
        waiting.insert(waiting.end(), read.data, read.data + read.size);
    }
}

SerialEnd::Read SerialEnd::ReadSome() {
    if (std::exchange(reportWaiting_, false))
        return {Read::Kind::MasterChanged};
    for (;;) {
        const ssize_t n = read(fd_, buffer_.data(), pseudoTerminal_ ? buffer_.size() : buffer_.size() - 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return {Read::Kind::Nothing};
        if (n < 0)
            return {Read::Kind::Gone};
        if (n == 0) // a terminal in raw mode without a minimum count answers 0 when it holds nothing
            return {Read::Kind::Nothing};
        if (!pseudoTerminal_)
            return {Read::Kind::Data, buffer_.data(), static_cast<std::size_t>(n)};
        if (buffer_[0] != TIOCPKT_DATA) {
            if (buffer_[0] & (TIOCPKT_IOCTL | TIOCPKT_FLUSHWRITE))
                return {Read::Kind::MasterChanged};
            continue; // flow control, or the master dropped its input: nothing for the module to hear
        }
        if (n > 1)
            return {Read::Kind::Data, buffer_.data() + 1, static_cast<std::size_t>(n - 1)};
    }
}

bool SerialEnd::Configure(const LineCodes& line) {
    if (pseudoTerminal_)
        return true;
    tcdrain(fd_);
    return SetTerminalLine(fd_, line);
}

} // namespace mv61q::sim
