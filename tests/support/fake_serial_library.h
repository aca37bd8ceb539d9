#pragma once

// FakeSerialLibrary: a scripted stand-in for the serial library, for unit tests of the port object
// and of the scanner. It keeps per-port state (open, line codes, write timeout), answers every
// operation with success unless told otherwise, and records each call as text, e.g.
// "sio_open(3)", "sio_ioctl(3,12,27)", "sio_write(3,8)", so tests can compare exact call sequences.
//
// Scripting:
//   fake.openable = {1, 3};                        // numbers sio_open accepts
//   fake.results["sio_ioctl"] = mv61q::sio::IoError; // an operation that fails (by name)
//   fake.reportedBaud = 0;                          // what sio_getbaud reports (else the port's rate)
//   fake.QueueRead(1, {0x01, 0x03});                // one sio_read on port 1 delivers these bytes
//   fake.QueueReadResult(1, mv61q::sio::PortLost);  // one sio_read returns this code
//   fake.failure.kind = mv61q::OpenFailureKind::Busy; // why a failed call failed (LastFailure)
//   fake.onWrite = [&](int port, const mv61q::Bytes& frame) { ... fake.QueueRead(port, answer); };
// sio_read of an open port with nothing queued returns 0; of a port not open, sio::BadPort.
// sio_read calls are counted in readCalls and logged only when logReads is set.
//
// FakeTickClock: a millisecond tick the test sets or advances by hand.

#include "bytes.h"
#include "open_failure.h"
#include "serial_library.h"
#include "tick_clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace mv61q::testing {

class FakeSerialLibrary : public SerialLibrary {
public:
    struct Port {
        bool open = false;
        int baudCode = -1; // last sio_ioctl
        int mode = -1;
        int flow = -1;
        int dtr = -1;
        int rts = -1;
        std::int32_t writeTimeoutMs = 0;
        std::deque<std::variant<Bytes, int>> reads; // bytes, or a result code
    };
    struct Write {
        int port;
        Bytes bytes;
        std::int32_t timeoutMs; // the port's write timeout while it was written
    };

    // Script.
    std::set<int> openable{1};
    std::map<std::string, int> results;
    std::optional<int> reportedBaud;
    std::int32_t initialWriteTimeoutMs = 0;
    bool logReads = false;
    std::function<void(int port, const Bytes& frame)> onWrite;
    // What LastFailure reports for any port (nothing while its kind is None).
    OpenFailure failure;

    void QueueRead(int port, Bytes bytes);
    void QueueReadResult(int port, int code);

    // Record.
    std::vector<std::string> calls;
    int readCalls = 0;
    std::vector<Write> writes;
    Port& PortState(int port) { return m_ports[port]; }
    void ClearLog();

    void RememberPortNumbers() override;
    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int state) override;
    int sio_RTS(int port, int state) override;
    int sio_getbaud(int port) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs) override;
    bool LastFailure(int port, OpenFailure& out) const override;

private:
    void Log(const std::string& name, std::initializer_list<long long> args);
    // The scripted failure for an operation, or 0.
    int Result(const std::string& name) const;
    // The open port, or nullptr.
    Port* Open(int port);

    std::map<int, Port> m_ports;
};

class FakeTickClock : public TickClock {
public:
    std::int32_t now = 0;
    std::int32_t GetTickCount() override { return now; }
    // Moves the tick on, wrapping like a 32-bit counter.
    void Advance(std::int32_t ms) {
        now = static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + static_cast<std::uint32_t>(ms));
    }
};

} // namespace mv61q::testing
