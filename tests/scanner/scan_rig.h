#pragma once

// Scans on the scripted fake library, run in virtual time.
//
// VirtualScanTime plays the part of the event loop for a port object and the scanner's own timer: it
// fires the scanner's timer (through Qt's own timer event) when its interval has passed since it was
// last armed, and runs the port object's poll every 50 ms while the poll timer is on. No real time
// passes.
//
// ScanRig: a scanner with its own port object and timers on the fake library, every event logged as
// text with the virtual millisecond at which it came:
//   StartDetect(1,300)  EndDetect(1,300,timeout)  EndDetect(1,1200,OK)  RecvData(00 03 0A ...)  AllOK

#include "cautocomm.h"
#include "ccomm.h"
#include "fake_serial_library.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mv61q::testing {

// The probe frame of the main window: station 0, function 03, registers 0..4.
const Bytes& ProbeFrame();

// Answers each probe written to `port` at `rate` with `answer` (read at the next poll).
void ModuleAt(FakeSerialLibrary& lib, int port, std::int32_t rate, Bytes answer);

class VirtualScanTime {
public:
    static constexpr int PollIntervalMs = 50;

    // `scanner` tells which scanner runs now (nullptr when none).
    VirtualScanTime(cComm& comm, QTimer& pollTimer, FakeTickClock& clock, std::function<cAutoComm*()> scanner);

    std::int64_t now() const { return m_now; }
    std::vector<std::int64_t> onCommAt; // when the port object raised OnComm

    // Takes note of an arming of the scanner's timer that happened now (call after starting a scan).
    void NoteArming();
    // Runs `action` at virtual time `atMs`.
    void At(std::int64_t atMs, std::function<void()> action);
    // Runs virtual time until `done` holds, nothing is due any more, or `limitMs` is reached.
    void RunUntil(const std::function<bool()>& done, std::int64_t limitMs);

private:
    // OnComm re-arms the timer when the scanner counts it (it then waits for the answer).
    void NoteOnCommArming(std::size_t onCommsBefore);

    // The running scanner's timer, or nullptr.
    QTimer* ScanTimer() const;

    cComm& m_comm;
    QTimer& m_pollTimer;
    FakeTickClock& m_clock;
    std::function<cAutoComm*()> m_scanner;
    std::int64_t m_now = 0;
    std::int64_t m_scanDue = -1;
    std::multimap<std::int64_t, std::function<void()>> m_actions;
};

struct ScanEvent {
    std::int64_t atMs;
    std::string text;
};

class ScanRig {
public:
    ScanRig();

    FakeSerialLibrary lib;
    FakeTickClock clock;
    QTimer pollTimer;
    cComm comm{lib, clock};
    std::unique_ptr<cAutoComm> scanner = std::make_unique<cAutoComm>();
    VirtualScanTime time{comm, pollTimer, clock, [this] { return scanner.get(); }};

    // What the RecvData listener answers through isContinue.
    bool continueScan = false;

    std::vector<ScanEvent> events;

    void ModuleAt(int port, std::int32_t rate, Bytes answer) {
        testing::ModuleAt(lib, port, rate, std::move(answer));
    }
    void At(std::int64_t atMs, std::function<void()> action) { time.At(atMs, std::move(action)); }
    std::int64_t now() const { return time.now(); }

    // InitComm with the probe frame and the listeners; Start() then calls StartAutoDetect.
    void Bind();
    void Start();
    // Runs virtual time until the next AllOK, nothing is due any more, or `limitMs` is reached.
    void Run(std::int64_t limitMs = 600'000);

    std::vector<std::string> Texts() const;
};

} // namespace mv61q::testing
