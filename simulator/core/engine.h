#pragma once

// The simulated modules on their line: bytes in with the time they arrived and the line settings the
// master uses, frames cut by length or silence, requests carried out on every module that hears them,
// answers shaped and queued as timed writes. One or several modules share the line, each with its own
// station, registers and line settings, as on an RS-485 bus. The executable feeds it from a
// pseudo-terminal, a serial device or a TCP connection; tests and the fuzz target feed it directly.

#include "answer_shaper.h"
#include "frame_assembler.h"
#include "mbap.h"
#include "module.h"
#include "observed_line.h"
#include "request_handler.h"
#include "sim_time.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mv61q::sim {

// How requests reach the modules.
enum class Transport {
    SerialLine, // RTU frames on a serial line (or a pseudo-terminal): silence and line settings count
    RtuOverTcp, // RTU frames over a TCP connection, as a serial device server in transparent mode carries
                // them: framed by length, line settings not judged (the server has its own serial side)
    ModbusTcp,  // Modbus TCP: MBAP frames, the unit id as station
};

class Engine {
public:
    using LogSink = std::function<void(const std::string&)>;

    static constexpr std::size_t MaxQueuedAnswers = 16; // beyond this, new answers are dropped

    // One module per setup, in that order; their stations must differ.
    Engine(const std::vector<ModuleSetup>& setups, const Faults& faults, SimTime now, LogSink log = {},
           Transport transport = Transport::SerialLine);
    Engine(const ModuleSetup& setup, const Faults& faults, SimTime now, LogSink log = {},
           Transport transport = Transport::SerialLine)
        : Engine(std::vector<ModuleSetup>{setup}, faults, now, std::move(log), transport) {}

    // The master set new line settings, or dropped its unsent output, seen at `now` (a pseudo-terminal in
    // packet mode reports both). The frame in progress ends; `pendingBytes` bytes had come and were not
    // yet read when the change was seen: some of them may have been written before it. Of the requests
    // among them only the last can be newer; the others are carried out at the earlier settings but not
    // answered, as their answers would have gone out while the master still listened.
    void LineChanged(Seen seen, std::size_t pendingBytes, SimTime now);
    // The master closed the line (a pseudo-terminal whose slave no one holds); the `pendingBytes` bytes
    // not yet read were all written before, while it had the line open.
    void MasterClosed(std::size_t pendingBytes, SimTime now);
    // Bytes read at `now`, judged by the master's line settings last seen. Nothing seen means a line
    // where the bytes are taken as they come.
    void Receive(const std::uint8_t* data, std::size_t size, SimTime now);
    // The same where every read comes with the master's settings as they are now: a change ends the
    // frame in progress, as LineChanged does.
    void Receive(const std::uint8_t* data, std::size_t size, SimTime now, Seen seen);
    // The master went away (a TCP client closed its connection): what it sent and what waits for it
    // are dropped.
    void Disconnected(SimTime now);
    // Ends the frames that are due, carries them out and queues their answers.
    void Advance(SimTime now);
    // The writes due by `now`, oldest first.
    std::vector<Chunk> TakeDue(SimTime now);
    // The earliest time at which Advance or TakeDue has work, if any.
    std::optional<SimTime> NextWakeup() const;
    bool HasQueuedOutput() const { return !queue_.empty(); }
    // Drops every queued write (the master went away); returns how many bytes were dropped.
    std::size_t DropQueuedOutput();

    // Cycles the power of every module: as a restart, silent for a while, then the reset window is open.
    void PowerCycle(SimTime now);

    const std::vector<Module>& modules() const { return modules_; }
    std::vector<Module>& modules() { return modules_; }
    const Module& module() const { return modules_.front(); }
    // What the random faults did so far, for the log at the end.
    const AnswerShaper& shaper() const { return shaper_; }

private:
    struct Outcome; // what one module made of a frame
    void Handle(const ReceivedFrame& frame, SimTime now, std::optional<std::uint16_t> transaction);
    void Queue(Bytes answer, const LineCodes& line, SimTime now, std::optional<std::uint16_t> transaction,
               std::optional<FaultKind> fault = std::nullopt);
    bool AnswerWithException(const ReceivedFrame& frame, std::uint8_t code, SimTime now,
                             std::optional<std::uint16_t> transaction);
    void CountWrites(const std::vector<Outcome>& outcomes, const Bytes& request);
    void QueueNoise(SimTime now);
    void Log(const std::string& text) const;
    std::string LineDifference(const Module& module, const Seen& seen) const;
    void AnnounceRestarts(SimTime now);

    std::vector<Module> modules_;
    std::vector<bool> announced_; // the module's running state has been logged since its last restart
    Transport transport_;
    AnswerShaper shaper_;
    FrameAssembler assembler_;
    MbapAssembler mbap_;
    std::deque<Chunk> queue_;
    std::size_t queuedAnswers_ = 0;
    long long writesAnswered_ = 0; // for --silent-after-writes
    enum class Silence { Armed, Silent, Over } silence_ = Silence::Armed;
    Seen lastSeen_;
    Seen seenBefore_;                     // the master's settings before its last change
    std::size_t pendingAcrossChange_ = 0; // bytes still to read that came before that change was seen
    std::size_t closedSessionBytes_ = 0;  // bytes still to read that came before the master closed
    Seen closedSessionSeen_;
    LogSink log_;
};

} // namespace mv61q::sim
