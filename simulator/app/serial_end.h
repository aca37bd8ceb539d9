#pragma once

// The simulator's end of the serial line: the master side of a pseudo-terminal that it creates, or an
// existing serial device. Non-blocking; closed when destroyed.

#include "bytes.h"
#include "observed_line.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

    // What one read from the line brought.
    struct Read {
        enum class Kind {
            Data,            // `size` bytes at `data`
            MasterChanged,   // the master changed its line settings or dropped its unsent output (a
                             // pseudo-terminal reports both ahead of any data still waiting)
            Nothing,         // nothing is waiting
            Gone,            // the line is gone (a pseudo-terminal whose master closed reports EIO)
        };
        Kind kind;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };
    Read ReadSome();
    // After MasterChanged: the bytes that are waiting behind the report, all of them (the kernel hands
    // over bytes still on their way before it says that nothing is left), up to a further report, which
    // the next ReadSome returns.
    Bytes TakeWaiting();

    // The speed and stop bits that the master set, seen through the pseudo-terminal; nothing on a device.
    std::optional<ObservedLine> Observe();
    // True while every change of the master's settings is reported by ReadSome. A master may clear the
    // extended processing that makes the kernel report them; then its settings are looked at on every read.
    bool ReportsChanges() const { return reportsChanges_; }
    // False while no master holds the pseudo-terminal open (its master side then reports a hang-up).
    bool MasterPresent() const;
    // Sets a device to new line settings after its pending output has left; nothing to do on a
    // pseudo-terminal.
    bool Configure(const LineCodes& line);

private:
    SerialEnd(int fd, std::string path, bool pseudoTerminal)
        : fd_(fd), path_(std::move(path)), pseudoTerminal_(pseudoTerminal), reportsChanges_(pseudoTerminal) {}

    int fd_;
    std::string path_;
    bool pseudoTerminal_;
    bool reportsChanges_;
    std::array<std::uint8_t, 4097> buffer_{}; // in packet mode a status byte leads every read
    bool reportWaiting_ = false;              // TakeWaiting stopped at a report
};

} // namespace mv61q::sim
