#pragma once

// The simulated module on its line: bytes in with the time they arrived and the line settings the master
// uses, frames cut by silence, requests carried out on the module, answers shaped and queued as timed writes.
// The executable feeds it from a pseudo-terminal or a serial device; tests and the fuzz target feed it
// directly.

#include "answer_shaper.h"
#include "frame_assembler.h"
#include "observed_line.h"
#include "module.h"
#include "sim_time.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mv61q::sim {

class Engine {
public:
    using LogSink = std::function<void(const std::string&)>;

    static constexpr std::size_t MaxQueuedAnswers = 16; // beyond this, new answers are dropped

    Engine(const ModuleSetup& setup, const Faults& faults, SimTime now, LogSink log = {});

    // The master set new line settings, or dropped its unsent output, seen at `now` (a pseudo-terminal in
    // packet mode reports both). The frame in progress ends; `pendingBytes` bytes had come and were not
    // yet read when the change was seen: some of them may have been written before it. Of the requests
    // among them only the last can be newer; the others are carried out at the earlier settings but not
    // answered, as their answers would have gone out while the master still listened.
    void LineChanged(std::optional<ObservedLine> seen, std::size_t pendingBytes, SimTime now);
    // The master closed the line (a pseudo-terminal whose slave no one holds); the `pendingBytes` bytes
    // not yet read were all written before, while it had the line open.
    void MasterClosed(std::size_t pendingBytes, SimTime now);
    // Bytes read from the line at `now`, judged by the master's line settings last seen. Nothing seen
    // means a real line, where the bytes are taken as they come.
    void Receive(const std::uint8_t* data, std::size_t size, SimTime now);
    // The same where every read comes with the master's settings as they are now: a change ends the
    // frame in progress, as LineChanged does.
    void Receive(const std::uint8_t* data, std::size_t size, SimTime now, std::optional<ObservedLine> seen);
    // Ends the frames whose silence has passed, carries them out and queues their answers.
    void Advance(SimTime now);
    // The writes due by `now`, oldest first.
    std::vector<Chunk> TakeDue(SimTime now);
    // The earliest time at which Advance or TakeDue has work, if any.
    std::optional<SimTime> NextWakeup() const;
    bool HasQueuedOutput() const { return !queue_.empty(); }
    // Drops every queued write (the master went away); returns how many bytes were dropped.
    std::size_t DropQueuedOutput();

    // Cycles the module's power: as a restart, silent for a while, then the reset window is open.
    void PowerCycle(SimTime now);

    const Module& module() const { return module_; }

private:
    LineFit Fit(const std::optional<ObservedLine>& seen) const;
    void Handle(const ReceivedFrame& frame, SimTime now);
    void Queue(Bytes answer, SimTime now);
    void Log(const std::string& text) const;
    std::string LineDifference() const;

    Module module_;
    AnswerShaper shaper_;
    FrameAssembler assembler_;
    std::deque<Chunk> queue_;
    std::size_t queuedAnswers_ = 0;
    std::optional<ObservedLine> lastSeen_;
    std::optional<ObservedLine> seenBefore_; // the master's settings before its last change
    std::size_t pendingAcrossChange_ = 0;    // bytes still to read that came before that change was seen
    std::size_t closedSessionBytes_ = 0;     // bytes still to read that came before the master closed
    LineFit closedSessionFit_ = LineFit::Match;
    bool announcedBoot_ = true;
    LogSink log_;
};

} // namespace mv61q::sim
