#include "engine.h"

#include "answers.h"
#include "codec.h"
#include "request_handler.h"

#include <algorithm>

namespace mv61q::sim {

namespace {

constexpr std::size_t NoiseBytes = 6;

std::string Describe(const Module& module) {
    return "station " + std::to_string(module.ActiveAddress()) + ", " + DescribeLine(module.ActiveLine());
}

} // namespace

Engine::Engine(const ModuleSetup& setup, const Faults& faults, SimTime now, LogSink log)
    : module_(setup, now), shaper_(faults, setup.seed ^ 0x5A5A5A5AU), log_(std::move(log)) {}

void Engine::Log(const std::string& text) const {
    if (log_)
        log_(text);
}

LineFit Engine::Fit(const std::optional<ObservedLine>& seen) const {
    if (!seen || LineMatches(module_.ActiveLine(), *seen))
        return LineFit::Match;
    if (LineMatches(DefaultLine, *seen))
        return LineFit::DefaultsOnly;
    return LineFit::Mismatch;
}

std::string Engine::LineDifference() const {
    std::string text = "the master is at ";
    if (lastSeen_)
        text += std::to_string(lastSeen_->baud) +
                (lastSeen_->twoStopBits ? " baud, 2 stop bits" : " baud, 1 stop bit");
    else
        text += "other settings";
    return text + "; the module at " + DescribeLine(module_.ActiveLine());
}

void Engine::LineChanged(std::optional<ObservedLine> seen, std::size_t pendingBytes, SimTime now) {
    Advance(now);
    assembler_.EndFrame();
    seenBefore_ = lastSeen_;
    lastSeen_ = seen;
    pendingAcrossChange_ = pendingBytes;
}

void Engine::Receive(const std::uint8_t* data, std::size_t size, SimTime now,
                     std::optional<ObservedLine> seen) {
    const bool changed = seen.has_value() != lastSeen_.has_value() ||
                         (seen && (seen->baud != lastSeen_->baud || seen->twoStopBits != lastSeen_->twoStopBits));
    if (changed)
        LineChanged(seen, 0, now);
    Receive(data, size, now);
}

void Engine::MasterClosed(std::size_t pendingBytes, SimTime now) {
    Advance(now);
    assembler_.EndFrame();
    closedSessionBytes_ = pendingBytes;
    closedSessionFit_ = Fit(lastSeen_);
}

void Engine::Receive(const std::uint8_t* data, std::size_t size, SimTime now) {
    if (size == 0)
        return;
    Advance(now); // a frame whose silence has already passed ends before these bytes
    const std::size_t closed = std::min(size, closedSessionBytes_);
    const EarlierBytes earlier{std::min(size, pendingAcrossChange_), Fit(seenBefore_)};
    closedSessionBytes_ -= closed;
    pendingAcrossChange_ -= earlier.count;
    if (module_.IsSilent(now)) {
        Log("RX " + GetHEXString(Bytes(data, data + size)) + " (ignored: restarting)");
        return;
    }
    const SimTime silence = FrameSilence(module_.ActiveLine());
    if (closed > 0) {
        // What a master wrote before it closed the line ends with it.
        assembler_.Add(data, closed, now, closedSessionFit_, silence, {closed, closedSessionFit_, true});
        assembler_.EndFrame();
    }
    const EarlierBytes rest{earlier.count > closed ? earlier.count - closed : 0, earlier.fit};
    assembler_.Add(data + closed, size - closed, now, Fit(lastSeen_), silence, rest);
}

void Engine::Advance(SimTime now) {
    if (!announcedBoot_ && !module_.IsSilent(now)) {
        announcedBoot_ = true;
        Log("module running: " + Describe(module_));
    }
    while (auto frame = assembler_.Take(now))
        Handle(*frame, now);
}

void Engine::Handle(const ReceivedFrame& frame, SimTime now) {
    const std::string received = "RX " + GetHEXString(frame.bytes);
    if (frame.overflow) {
        Log(received + " ... (ignored: longer than an RTU frame)");
        return;
    }
    // Read only after the master had moved on to other line settings: the module would have acted on it
    // (if it heard it) and answered long ago, while the master still listened at the old settings.
    const bool late = frame.beforeChange;
    if (frame.fit == LineFit::Mismatch && shaper_.faults().noiseOnMismatch && !module_.IsSilent(now) && !late) {
        Log(received + " (" + LineDifference() + ": answering with noise)");
        const SimTime at = now + shaper_.faults().turnaround;
        queue_.push_back(
            {queue_.empty() ? at : std::max(at, queue_.back().at), shaper_.Noise(NoiseBytes), {}});
        queue_.back().log = "TX " + GetHEXString(queue_.back().bytes) + " [noise]";
        return;
    }
    const auto exceptionCode = shaper_.faults().exceptionCode;
    if (exceptionCode && frame.fit == LineFit::Match && !module_.IsSilent(now) && !late &&
        Classify(frame.bytes, module_.ActiveAddress()) == Addressing::ForThisModule) {
        Log(received + " (answered with exception by request)");
        Queue(ExceptionAnswer(static_cast<std::uint8_t>(module_.ActiveAddress()), frame.bytes[1],
                              *exceptionCode),
              now);
        return;
    }
    const bool wasSilent = module_.IsSilent(now);
    Handling handling = HandleRequest(module_, frame.bytes, frame.fit, now);
    if (frame.fit != LineFit::Match && !handling.answer && !wasSilent)
        handling.note = "ignored: " + LineDifference();
    if (late) {
        handling.note = std::string("written before the master changed its line settings: ") +
                        (handling.answer ? "carried out, too late to answer" : "no answer");
        handling.answer.reset();
    }
    Log(received + (handling.note.empty() ? "" : " (" + handling.note + ")"));
    if (handling.answer)
        Queue(std::move(*handling.answer), now);
    if (!wasSilent && module_.IsSilent(now)) {
        announcedBoot_ = false;
        Log("module restarting; then " + Describe(module_));
    }
}

void Engine::Queue(Bytes answer, SimTime now) {
    if (queuedAnswers_ >= MaxQueuedAnswers) {
        Log("answer dropped: " + std::to_string(MaxQueuedAnswers) + " answers already waiting");
        return;
    }
    const SimTime notBefore = queue_.empty() ? now : queue_.back().at;
    Shaped shaped = shaper_.Shape(std::move(answer), now, notBefore, module_.ActiveLine());
    if (shaped.chunks.empty()) {
        Log("answer " + shaped.note);
        return;
    }
    ++queuedAnswers_;
    for (auto& chunk : shaped.chunks)
        queue_.push_back(std::move(chunk));
}

std::vector<Chunk> Engine::TakeDue(SimTime now) {
    std::vector<Chunk> due;
    while (!queue_.empty() && queue_.front().at <= now) {
        if (queue_.front().endsAnswer)
            --queuedAnswers_;
        due.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return due;
}

std::size_t Engine::DropQueuedOutput() {
    std::size_t bytes = 0;
    for (const auto& chunk : queue_)
        bytes += chunk.bytes.size();
    queue_.clear();
    queuedAnswers_ = 0;
    return bytes;
}

std::optional<SimTime> Engine::NextWakeup() const {
    std::optional<SimTime> next = assembler_.Deadline();
    const auto earliest = [&next](SimTime at) { next = next ? std::min(*next, at) : at; };
    if (!queue_.empty())
        earliest(queue_.front().at);
    if (!announcedBoot_)
        earliest(module_.BootTime());
    return next;
}

void Engine::PowerCycle(SimTime now) {
    if (const std::size_t dropped = DropQueuedOutput())
        Log("power cut: " + std::to_string(dropped) + " bytes not sent");
    assembler_.Discard();
    module_.Restart(now);
    announcedBoot_ = false;
    Log("power cycled; then " + Describe(module_));
}

} // namespace mv61q::sim
