#pragma once

// One request cycle on a Modbus RTU line, for every master that drives one: the window's port and the
// module client's RTU transports. One request is on the line at a time; requests that come meanwhile are
// held and go out in order. A request waits for its answer until its time runs out, then is given up;
// its answer may still come, so a later request that such an answer could pass for goes after a check
// (late_answers.h). The sequencer does no input, output or timing of its own: an adapter tells it what
// happened (a request to send, bytes arrived, the armed time ran out, the line was lost), with the time
// on its clock, and carries out the actions it queues, in order (write these bytes, arm the timer for
// n ms, this request is answered / refused / got no answer, and what a monitor of the line shows).
//
// Two ways of telling where an answer ends, one per kind of adapter:
// - Silence: the adapter hands over whole frames, each ended by silence on the line. A frame counts when
//   it holds three bytes or more and its CRC is right; it is judged against the last request written,
//   also when that one no longer waits (a late or repeated answer is shown as its own request's).
// - Length: the adapter hands over bytes as they come; the answer is found among them by its length
//   (AnswerFramer), and bytes that come while nothing waits are dropped.

#include "answers.h"
#include "bytes.h"
#include "framing.h"
#include "late_answers.h"
#include "requests.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace mv61q {

enum class Framing : std::uint8_t { Silence, Length };

struct LineRules {
    Framing framing = Framing::Length;
    // When the wait runs out while an answer is under way (the adapter says so), the request waits this
    // much longer, once; 0: never.
    int underWayMs = 0;
    // How long a check waits for its answer; empty: as long as the request it goes before.
    std::function<int(const Request& check)> checkWaitMs;
};

// Milliseconds on the adapter's clock; only differences count.
using LineMs = std::int64_t;
using RequestId = std::uint64_t;

struct LineAction {
    enum class Kind : std::uint8_t {
        // The line.
        DiscardInput, // drop whatever has come so far (length framing, before each write)
        TakeInput,    // hand what has come so far to InputTaken (silence framing, before each write);
                      // nothing more happens until then
        Write,        // write `request.frame`; `check`: the check before request `id`
        Arm,          // (re)start the timer of the wait for `ms`; its end is Expired
        Disarm,       // stop it
        // What a monitor of the line shows.
        Received,     // `frame` (a good CRC) judged against `request` (the check when `check`) as `answer`;
                      // `endsWait`: it was the answer the line waited for
        GaveUp,       // no answer to `request` (the check when `check`) in time
        LateAnswer,   // `answer` fits `request`, which had ended before (given up, or answered already):
                      // silence framing only, where such an answer is shown as its request's
        // The end of request `id` (`request`), exactly one per request submitted.
        Answered,     // `answer` fits it
        Refused,      // the module refused it: `answer` is an exception
        NoAnswer,     // none in time (`ms`: its wait); `unsent`: its check got none and it never went out;
                      // `frame`: what came during the exchange (at most KeptBytes), `rejection` and
                      // `rejectedStation` why none of it was the answer (length framing)
        Lost,         // the line was lost or closed, or the adapter could not write
    };

    Kind kind = Kind::Disarm;
    RequestId id = 0;
    Request request;
    bool check = false;
    int ms = 0;
    Bytes frame;
    Answer answer;
    bool endsWait = false;
    bool unsent = false;
    AnswerStatus rejection = AnswerStatus::TooShort;
    std::uint8_t rejectedStation = 0;

    bool EndsRequest() const {
        return kind == Kind::Answered || kind == Kind::Refused || kind == Kind::NoAnswer || kind == Kind::Lost;
    }
};

class LineSequencer {
public:
    // At most this many bytes of what came during an exchange are kept to say what came instead.
    static constexpr std::size_t KeptBytes = 64;

    explicit LineSequencer(LineRules rules);

    // Events.
    // A request to send, waiting `waitMs` for its answer: it goes now when the line is free, else it is held.
    RequestId Submit(Request request, int waitMs, LineMs now);
    // Bytes arrived: one whole frame (silence framing) or the next piece of the stream (length framing).
    void Arrived(const std::uint8_t* data, std::size_t size, LineMs now);
    void Arrived(const Bytes& bytes, LineMs now) { Arrived(bytes.data(), bytes.size(), now); }
    // The answer to TakeInput: what came since the last frame (empty: nothing).
    void InputTaken(const Bytes& frame, LineMs now);
    // The armed time ran out; `answerUnderWay`: bytes of a frame have come that were not handed over yet.
    void Expired(LineMs now, bool answerUnderWay = false);
    // The adapter could not write the last Write: the request ends, Lost.
    void WriteFailed(LineMs now);
    // The line was lost, closed or taken by another user: every request ends, Lost, and nothing is
    // remembered of the late answers (the last request written still judges frames with silence framing).
    void LineClosed();

    // Actions, oldest first; nothing when there are none. Events during the carrying out of an action
    // (a message box lets the event loop run) queue theirs behind.
    std::optional<LineAction> NextAction();

    // A request is on the line, waiting for its answer (or its check's).
    bool Waiting() const { return m_phase == Phase::Checking || m_phase == Phase::Waiting; }
    bool Busy() const { return m_phase != Phase::Idle || !m_held.empty(); }

private:
    enum class Phase : std::uint8_t { Idle, Collecting, Checking, Waiting };
    struct Submitted {
        RequestId id = 0;
        Request request;
        int waitMs = 0;
    };
    struct Written {
        Request request;
        bool check = false;
    };

    void Queue(LineAction action) { m_actions.push_back(std::move(action)); }
    // Drops the queued actions of these kinds: they were decided for a line that is gone.
    void Revoke(bool (*kinds)(LineAction::Kind));
    // An end of the current request.
    LineAction Ending(LineAction::Kind kind) const;
    // Begins the exchange of the next held request when the line is free.
    void Next(LineMs now);
    // Takes the input first (silence framing), then writes the current request or its check.
    void BeginWrite(LineMs now);
    // Writes the current request, or the check it needs first.
    void WriteCurrent(LineMs now);
    void Write(const Request& request, bool check, LineMs now);
    void JudgeFrame(const Bytes& frame, LineMs now);
    void TakeFromStream(const std::uint8_t* data, std::size_t size, LineMs now);
    // The request on the line (or its check) got its answer, `received`.
    void TakeAnswer(LineAction received, LineMs now);
    void GiveUp(LineMs now);
    // The current request has ended: the next held one may go.
    void Finish(LineMs now);

    LineRules m_rules;
    Phase m_phase = Phase::Idle;
    RequestId m_nextId = 1;
    std::deque<Submitted> m_held;
    std::optional<Submitted> m_current; // the request whose exchange is under way
    std::optional<Written> m_last;      // the last request written: the one on the line while Waiting
    bool m_extended = false;
    LineMs m_deadline = 0;
    std::optional<AnswerFramer> m_framer;
    Bytes m_received;
    LateAnswers m_late;
    std::deque<LineAction> m_actions;
};

} // namespace mv61q
