#include "serial_end.h"

#include "termios_linux.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mv61q::sim {

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Whether a serial-port lock file (as Qt Serial Port and the uucp convention name it: LCK..pts_3 for
// /dev/pts/3, in one of the usual lock folders) names a program that still runs.
bool LockedByRunningProgram(const std::string& devicePath) {
    std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
    std::replace(name.begin(), name.end(), '/', '_');
    const char* temp = std::getenv("TMPDIR");
    for (const std::string folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
                                     "/var/lock/lockdev", "/run/lock", temp ? temp : "/tmp"}) {
        std::ifstream lock(folder + "/LCK.." + name);
        long pid = 0;
        if (lock >> pid && pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            return true;
    }
    return false;
}

// A new pseudo-terminal that no running program's lock file names. Its number is given again as soon as
// the last one of that number closed, while a program that had that one open may still hold its lock
// (until it notices the loss); a master would find this one taken. Such numbers are passed over.
int OpenUnlockedPseudoTerminal(std::string& path, std::string& error) {
    std::vector<int> passedOver; // kept open meanwhile, so that the next one has another number
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        const int candidate = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (candidate < 0) {
            error = SystemError("posix_openpt");
            break;
        }
        char name[128] = {};
        if (grantpt(candidate) != 0 || unlockpt(candidate) != 0 || ptsname_r(candidate, name, sizeof name) != 0) {
            error = SystemError("pseudo-terminal set-up");
            close(candidate);
            break;
        }
        if (LockedByRunningProgram(name) && attempt + 1 < 16) {
            passedOver.push_back(candidate);
            continue;
        }
        fd = candidate;
        path = name;
    }
    for (int other : passedOver)
        close(other);
    return fd;
}

} // namespace

std::unique_ptr<SerialEnd> SerialEnd::OpenPseudoTerminal(const LineCodes& line, std::string& error) {
    std::string name;
    const int fd = OpenUnlockedPseudoTerminal(name, error);
    if (fd < 0)
        return nullptr;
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
