#pragma once

// The simulated module on its line: bytes in with the time they arrived and the line settings the master
// uses, frames cut by silence, requests carried out on the module, answers shaped and queued as timed writes.
// The executable feeds it from a pseudo-terminal or a serial device; tests and the fuzz target feed it
// directly.

#include "answer_shaper.h"
#include "frame_assembler.h"
#include "line_settings.h"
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

    // Bytes read from the line at `now`. `seen` holds the master's line settings where they can be seen
    // (a pseudo-terminal); nothing means a real line, where the bytes are taken as they come.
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
    bool announcedBoot_ = true;
    LogSink log_;
};

} // namespace mv61q::sim
