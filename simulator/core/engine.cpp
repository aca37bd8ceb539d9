/*
 * Plays one or more modules on a shared bus, from the master's bytes to the timed chunks of their
 * answers. Receive feeds the frame assembler, or the Modbus TCP parser; completed requests reach
 * Handle, which lets each module act, logs what happened and queues the answer through the shaper.
 * TakeDue hands out the chunks whose time has come, and NextWakeup tells when there is something
 * to do next. The engine reads no clock: the caller passes the time in, and must call Advance and
 * TakeDue as it moves on.
 */
#include "engine.h"

#include "answers.h"
#include "codec.h"
#include "registers.h"

#include <algorithm>

namespace mv61q::sim {

namespace {

constexpr std::size_t NoiseBytes = 6;

// How the master's settings fit a module. A frame at another speed is noise to the module; one at the
// factory settings reaches it only while its reset window is open.
LineFit FitOf(const Module& module, const Seen& seen) {
    // Frames without observed settings, such as those of Modbus TCP, count as a match. This test
    // comes before the one for the defaults, so a module that itself runs at the factory settings
    // is a full match too.
    if (!seen || LineMatches(module.ActiveLine(), *seen))
        return LineFit::Match;
    if (LineMatches(DefaultLine, *seen))
        return LineFit::DefaultsOnly;
    return LineFit::Mismatch;
}

std::string Describe(const Module& module) {
    return "station " + std::to_string(module.ActiveAddress()) + ", " + DescribeLine(module.ActiveLine());
}

// Two modules driving the bus at once: here a zero bit wins, as the dominant level would. What comes out
// is rarely a valid frame, which is the point.
Bytes Collide(const std::vector<Bytes>& answers) {
    std::size_t longest = 0;
    for (const Bytes& answer : answers)
        longest = std::max(longest, answer.size());
    // Starts from all ones, which leaves the first answer unchanged under AND. Bytes 0x01 and 0x02
    // meet as 0x00, while the tail of a longer answer comes through whole.
    Bytes line(longest, 0xFF);
    for (const Bytes& answer : answers)
        for (std::size_t i = 0; i < answer.size(); ++i)
            line[i] &= answer[i];
    return line;
}

} // namespace

// What one module made of a frame; index is its place in modules_.
struct Engine::Outcome {
    std::size_t index;
    Handling handling;
    bool addressed; // the frame named this module (or every module)
};

// There is at least one module: without setups a default one is made, and announced_ is sized to
// match. The flags start as true, so a module is reported as running only after a later restart.
Engine::Engine(const std::vector<ModuleSetup>& setups, const Faults& faults, SimTime now, LogSink log,
               Transport transport)
    : announced_(std::max<std::size_t>(setups.size(), 1), true), transport_(transport),
      shaper_(faults, (setups.empty() ? ModuleSetup{} : setups.front()).seed ^ 0x5A5A5A5AU),
      assembler_(transport != Transport::SerialLine), log_(std::move(log)) {
    for (const ModuleSetup& setup : setups)
        modules_.emplace_back(setup, now);
    if (modules_.empty())
        modules_.emplace_back(ModuleSetup{}, now);
}

void Engine::Log(const std::string& text) const {
    if (log_)
        log_(text);
}

std::string Engine::LineDifference(const Module& module, const Seen& seen) const {
    std::string text = "the master is at ";
    if (seen)
        text += std::to_string(seen->baud) + (seen->twoStopBits ? " baud, 2 stop bits" : " baud, 1 stop bit");
    else
        text += "other settings";
    text += modules_.size() == 1 ? "; the module at " : "; station " + std::to_string(module.ActiveAddress()) + " at ";
    return text + DescribeLine(module.ActiveLine());
}

void Engine::LineChanged(Seen seen, std::size_t pendingBytes, SimTime now) {
    // Frames already ended by silence are handled first, under the old settings. EndFrame then
    // closes what is left, so that bytes from before and after the change do not join into one
    // frame. pendingBytes tells Receive how many of the next bytes were still written at the old
    // settings.
    Advance(now);
    assembler_.EndFrame();
    seenBefore_ = lastSeen_;
    lastSeen_ = seen;
    pendingAcrossChange_ = pendingBytes;
}

void Engine::MasterClosed(std::size_t pendingBytes, SimTime now) {
    Advance(now);
    assembler_.EndFrame();
    // These bytes are still to be read; their count and settings are kept so that Receive can tell
    // them from what the next master writes.
    closedSessionBytes_ = pendingBytes;
    closedSessionSeen_ = lastSeen_;
}

void Engine::Receive(const std::uint8_t* data, std::size_t size, SimTime now, Seen seen) {
    if (seen != lastSeen_)
        LineChanged(seen, 0, now);
    Receive(data, size, now);
}

void Engine::Receive(const std::uint8_t* data, std::size_t size, SimTime now) {
    if (size == 0)
        return;
    Advance(now); // a frame whose silence has already passed ends before these bytes
    if (transport_ == Transport::ModbusTcp) {
        mbap_.Add(data, size);
        // One piece of TCP data can hold several requests or only part of one. Each complete
        // request is handled at once, since its length is known and no silence has to pass.
        while (auto request = mbap_.Take())
            Handle(ReceivedFrame{request->rtu, {}, false, false, now}, now, request->transaction);
        if (const std::size_t dropped = mbap_.TakeDiscarded())
            Log("RX " + std::to_string(dropped) + " bytes that are no Modbus TCP frame: dropped");
        return;
    }
    // Both counts run from the start of the data. With 10 bytes, 4 of a closed session and 6 from
    // before a change, the first 4 go to the closed session and 6 - 4 = 2 of the others are marked
    // as earlier.
    const std::size_t closed = std::min(size, closedSessionBytes_);
    const std::size_t earlier = std::min(size, pendingAcrossChange_);
    closedSessionBytes_ -= closed;
    pendingAcrossChange_ -= earlier;
    // Checked after the counts were reduced: ignored bytes have been read too, and later ones must
    // not be taken for them.
    if (std::all_of(modules_.begin(), modules_.end(), [now](const Module& m) { return m.IsSilent(now); })) {
        Log("RX " + GetHEXString(Bytes(data, data + size)) + " (ignored: restarting)");
        return;
    }
    const SimTime silence = FrameSilence(modules_.front().ActiveLine());
    if (closed > 0) {
        // What a master wrote before it closed the line ends with it.
        assembler_.Add(data, closed, now, closedSessionSeen_, silence, {closed, closedSessionSeen_, true});
        // Ends the frame without waiting for silence, so that the next master's first bytes are
        // not added to it.
        assembler_.EndFrame();
    }
    assembler_.Add(data + closed, size - closed, now, lastSeen_, silence,
                   {earlier > closed ? earlier - closed : 0, seenBefore_, false});
}

void Engine::Disconnected(SimTime now) {
    // Runs first, so that a request already complete is still carried out; its answer is then
    // dropped with the rest of the queue.
    Advance(now);
    const std::size_t dropped = DropQueuedOutput();
    assembler_.Discard();
    mbap_.Discard();
    pendingAcrossChange_ = closedSessionBytes_ = 0;
    Log(dropped > 0 ? "the master went away; " + std::to_string(dropped) + " bytes not sent" : "the master went away");
}

void Engine::AnnounceRestarts(SimTime now) {
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        if (!announced_[i] && !modules_[i].IsSilent(now)) {
            announced_[i] = true;
            Log("module running: " + Describe(modules_[i]));
        }
    }
}

void Engine::Advance(SimTime now) {
    AnnounceRestarts(now);
    // A frame is handed over here only once the assembler holds it to be ended at this time;
    // several may be waiting.
    while (auto frame = assembler_.Take(now))
        Handle(*frame, now, std::nullopt);
}

void Engine::Handle(const ReceivedFrame& frame, SimTime now, std::optional<std::uint16_t> transaction) {
    const std::string received = "RX " + GetHEXString(frame.bytes);
    if (frame.overflow) {
        Log(received + " ... (ignored: longer than an RTU frame)");
        return;
    }
    // Read only after the master had moved on to other line settings: the modules would have acted on it
    // (if they heard it) and answered long ago, while the master still listened at the old settings.
    const bool late = frame.beforeChange;
    const auto awake = [now](const Module& m) { return !m.IsSilent(now); };
    const auto hears = [&](const Module& m) { return awake(m) && FitOf(m, frame.seen) == LineFit::Match; };
    const auto mismatched = std::find_if(modules_.begin(), modules_.end(), [&](const Module& m) {
        return awake(m) && FitOf(m, frame.seen) == LineFit::Mismatch;
    });
    // Noise needs an awake module at another speed and none that hears the frame. A module for
    // which the frame is at the factory settings does not count as mismatched.
    if (!late && shaper_.faults().noiseOnMismatch && mismatched != modules_.end() &&
        std::none_of(modules_.begin(), modules_.end(), hears)) {
        Log(received + " (" + LineDifference(*mismatched, frame.seen) + ": answering with noise)");
        QueueNoise(now);
        return;
    }

    // Returns before the modules see the frame, so a write sent during the silence is not carried
    // out either.
    if (silence_ == Silence::Silent) {
        Log(received + " (ignored: silent after " + std::to_string(writesAnswered_) + " writes, until a power cycle)");
        return;
    }
    // When no awake module is addressed, AnswerWithException returns false and the frame takes the
    // normal way below.
    if (const auto code = shaper_.faults().exceptionCode; code && !late && AnswerWithException(frame, *code, now, transaction)) {
        Log(received + " (answered with exception by request)");
        return;
    }
    // A fault drawn for this request: an exception stands for the request, which is then not carried out;
    // every other kind changes the answer on its way out.
    std::optional<FaultKind> fault;
    // A fault is drawn only where an answer can be expected. Station 0 is the broadcast address,
    // which modules do not answer, so such a request uses up no draw.
    const bool forSomeone = std::any_of(modules_.begin(), modules_.end(), [&](const Module& m) {
        return hears(m) && Classify(frame.bytes, m.ActiveAddress()) == Addressing::ForThisModule && frame.bytes[0] != 0;
    });
    if (!late && forSomeone)
        fault = shaper_.DrawFault();
    if (fault == FaultKind::Exception && AnswerWithException(frame, RandomExceptionCode, now, transaction)) {
        shaper_.Count(FaultKind::Exception);
        Log(received + " (random fault: answered with exception " + std::to_string(RandomExceptionCode) + ")");
        return;
    }

    std::vector<Bytes> answers;
    const LineCodes* answerLine = nullptr;

    std::vector<Outcome> outcomes;
    std::vector<std::string> restarts;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        Module& m = modules_[i];
        // Silence, fit and address are noted before HandleRequest, because the request may change
        // the module's settings or restart it.
        const bool wasSilent = m.IsSilent(now);
        const LineFit fit = FitOf(m, frame.seen);
        const bool addressed = Classify(frame.bytes, m.ActiveAddress()) == Addressing::ForThisModule;
        Handling handling = HandleRequest(m, frame.bytes, fit, now);
        if (fit != LineFit::Match && !handling.answer && !wasSilent)
            handling.note = "ignored: " + LineDifference(m, frame.seen);
        // Awake before and silent after means that this request restarted the module. Clearing the
        // flag makes NextWakeup include its boot time and AnnounceRestarts log its return.
        if (!wasSilent && m.IsSilent(now)) {
            announced_[i] = false;
            restarts.push_back("module restarting; then " + Describe(m));
        }
        outcomes.push_back({i, std::move(handling), addressed});
    }

    std::string note;
    if (late) {
        // An answer shows that the module acted on the request; the answer itself is thrown away
        // further down.
        const bool carried = std::any_of(outcomes.begin(), outcomes.end(),
                                         [](const Outcome& o) { return o.handling.answer.has_value(); });
        note = std::string("written before the master changed its line settings: ") +
               (carried ? "carried out, too late to answer" : "no answer");
    } else if (modules_.size() == 1) {
        note = outcomes.front().handling.note;
    } else {
        for (const Outcome& o : outcomes) {
            if ((o.addressed || o.handling.answer) && !o.handling.note.empty())
                note += (note.empty() ? "" : "; ") + std::string("station ") +
                        std::to_string(modules_[o.index].ActiveAddress()) + ": " + o.handling.note;
        }
        // When the frame named none of the modules and none answered, the first module's note
        // speaks for all, instead of one note per station.
        if (note.empty() && std::none_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.addressed; }))
            note = outcomes.front().handling.note;
    }
    Log(received + (note.empty() ? "" : " (" + note + ")"));
    for (const std::string& restart : restarts)
        Log(restart);
    if (late)
        return;
    // Comes before the answers are moved out of outcomes, since the count looks at them.
    CountWrites(outcomes, frame.bytes);

    for (Outcome& o : outcomes) {
        if (o.handling.answer) {
            answers.push_back(std::move(*o.handling.answer));
            // With several answers, the line of the last module that answered sets the pace of the
            // combined one.
            answerLine = &modules_[o.index].ActiveLine();
        }
    }
    if (answers.empty())
        return;
    if (answers.size() > 1)
        Log("collision: " + std::to_string(answers.size()) + " modules answered at once");
    Queue(answers.size() == 1 ? answers.front() : Collide(answers), *answerLine, now, transaction, fault);
}

// Answers for the modules without passing them the request, so nothing is carried out. False means
// that no awake module with matching settings was addressed and nothing was queued. No random
// fault is handed on, but the configured ones still apply in Shape.
bool Engine::AnswerWithException(const ReceivedFrame& frame, std::uint8_t code, SimTime now,
                                 std::optional<std::uint16_t> transaction) {
    std::vector<Bytes> answers;
    const LineCodes* answerLine = nullptr;
    for (const Module& m : modules_) {
        if (!m.IsSilent(now) && FitOf(m, frame.seen) == LineFit::Match &&
            Classify(frame.bytes, m.ActiveAddress()) == Addressing::ForThisModule) {
            answers.push_back(ExceptionAnswer(static_cast<std::uint8_t>(m.ActiveAddress()), frame.bytes[1], code));
            answerLine = &m.ActiveLine();
        }
    }
    if (answers.empty())
        return false;
    Queue(answers.size() == 1 ? answers.front() : Collide(answers), *answerLine, now, transaction);
    return true;
}

// Counts the writes that a module carried out and answered; the line goes silent after the number that
// --silent-after-writes names (a module that hangs in the middle of a configuration).
void Engine::CountWrites(const std::vector<Outcome>& outcomes, const Bytes& request) {
    const auto limit = shaper_.faults().silentAfterWrites;
    // Only the armed state counts. After a power cycle has ended the silence, the state is Over,
    // and further writes do not bring it back.
    if (!limit || silence_ != Silence::Armed || request.size() < 2 ||
        (request[1] != fn::WriteSingleRegister && request[1] != fn::WriteMultipleRegisters))
        return;
    // An exception answer has the high bit of its function code set: 0x06 counts as a write taken,
    // 0x86 does not.
    const bool taken = std::any_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) {
        return o.addressed && o.handling.answer && o.handling.answer->size() > 1 && ((*o.handling.answer)[1] & 0x80) == 0;
    });
    if (taken && ++writesAnswered_ >= *limit) {
        // The answer to this last write still goes out, since Handle queues it after the count;
        // with a limit of 3, the fourth request is the first to be ignored.
        silence_ = Silence::Silent;
        Log("silent from now on: " + std::to_string(writesAnswered_) + " writes answered (until a power cycle)");
    }
}

void Engine::QueueNoise(SimTime now) {
    const SimTime at = now + shaper_.faults().turnaround;
    // Noise waits behind output already queued, which keeps the queue in order of time. Its
    // endsAnswer stays false, so it takes no place among the counted answers.
    queue_.push_back({queue_.empty() ? at : std::max(at, queue_.back().at), shaper_.Noise(NoiseBytes), {}});
    queue_.back().log = "TX " + GetHEXString(queue_.back().bytes) + " [noise]";
}

void Engine::Queue(Bytes answer, const LineCodes& line, SimTime now, std::optional<std::uint16_t> transaction,
                   std::optional<FaultKind> fault) {
    // The limit is on answers, not chunks, because a paced answer takes one chunk per byte.
    if (queuedAnswers_ >= MaxQueuedAnswers) {
        Log("answer dropped: " + std::to_string(MaxQueuedAnswers) + " answers already waiting");
        return;
    }
    AnswerShaper::Wrap wrap;
    if (transport_ == Transport::ModbusTcp)
        wrap = [id = transaction.value_or(0)](const Bytes& rtu) { return MbapAnswer(id, rtu); };
    // Starting no earlier than the last queued chunk keeps the times from running backwards;
    // TakeDue and NextWakeup rely on this when they look only at the front.
    const SimTime notBefore = queue_.empty() ? now : queue_.back().at;
    Shaped shaped = shaper_.Shape(std::move(answer), now, notBefore, line, wrap, fault);
    // The shaper dropped the answer or the wrap refused it; the note says which.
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
        // The place of an answer is freed only with its last chunk, so one that is partly sent
        // still counts as waiting.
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
    // Reset together with the queue, as the chunks that would have lowered the count are gone.
    queuedAnswers_ = 0;
    return bytes;
}

// Takes the earliest of the assembler's deadline, the first queued chunk and the boot times of
// modules not yet announced. Empty means that nothing happens until more input comes.
std::optional<SimTime> Engine::NextWakeup() const {
    std::optional<SimTime> next = assembler_.Deadline();
    const auto earliest = [&next](SimTime at) { next = next ? std::min(*next, at) : at; };
    if (!queue_.empty())
        earliest(queue_.front().at);
    for (std::size_t i = 0; i < modules_.size(); ++i)
        if (!announced_[i])
            earliest(modules_[i].BootTime());
    return next;
}

void Engine::PowerCycle(SimTime now) {
    // Output still queued and a half-received frame are lost with the power, so neither reaches
    // the time after the restart.
    if (const std::size_t dropped = DropQueuedOutput())
        Log("power cut: " + std::to_string(dropped) + " bytes not sent");
    assembler_.Discard();
    if (silence_ == Silence::Silent)
        silence_ = Silence::Over; // the hang is cured by the power cycle and does not come back
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        modules_[i].Restart(now);
        announced_[i] = false;
        // Described after Restart, so that the log shows the address and line settings in force
        // from then on.
        Log("power cycled; then " + Describe(modules_[i]));
    }
}

} // namespace mv61q::sim
