#pragma once

// The simulator's end of the serial line: the master side of a pseudo-terminal that it creates, or an
// existing serial device. Non-blocking; closed when destroyed.

#include "line_settings.h"

#include <memory>
#include <optional>
#include <string>

namespace mv61q::sim {

class SerialEnd {
public:
    // A new pseudo-terminal in raw mode at `line`; path() is the slave device that a master opens.
    static std::unique_ptr<SerialEnd> OpenPseudoTerminal(const LineCodes& line, std::string& error);
    // An existing serial device set to `line`.
    static std::unique_ptr<SerialEnd> OpenDevice(const std::string& path, const LineCodes& line,
                                                 std::string& error);

    ~SerialEnd();
    SerialEnd(const SerialEnd&) = delete;
    SerialEnd& operator=(const SerialEnd&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool isPseudoTerminal() const { return pseudoTerminal_; }

    // The speed and stop bits that the master set, seen through the pseudo-terminal; nothing on a device.
    std::optional<ObservedLine> Observe() const;
    // Sets a device to new line settings after its pending output has left; nothing to do on a
    // pseudo-terminal.
    bool Configure(const LineCodes& line);

private:
    SerialEnd(int fd, std::string path, bool pseudoTerminal)
        : fd_(fd), path_(std::move(path)), pseudoTerminal_(pseudoTerminal) {}

    int fd_;
    std::string path_;
    bool pseudoTerminal_;
};

} // namespace mv61q::sim
