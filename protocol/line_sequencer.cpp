#include "line_sequencer.h"

#include <algorithm>
#include <utility>

namespace mv61q {

namespace {

using Kind = LineAction::Kind;

LineAction Action(Kind kind) {
    LineAction action;
    action.kind = kind;
    return action;
}

} // namespace

LineSequencer::LineSequencer(LineRules rules) : m_rules(std::move(rules)) {}

RequestId LineSequencer::Submit(Request request, int waitMs, LineMs now) {
    const RequestId id = m_nextId++;
    m_held.push_back({id, std::move(request), waitMs});
    Next(now);
    return id;
}

std::optional<LineAction> LineSequencer::NextAction() {
    if (m_actions.empty())
        return std::nullopt;
    LineAction action = std::move(m_actions.front());
    m_actions.pop_front();
    return action;
}

LineAction LineSequencer::Ending(Kind kind) const {
    LineAction ending = Action(kind);
    ending.id = m_current->id;
    ending.request = m_current->request;
    return ending;
}

void LineSequencer::Next(LineMs now) {
    if (m_phase != Phase::Idle || m_held.empty())
        return;
    m_current = std::move(m_held.front());
    m_held.pop_front();
    BeginWrite(now);
}

void LineSequencer::BeginWrite(LineMs now) {
    if (m_rules.framing == Framing::Silence) {
        // What came before the write is no answer to it: it is judged first, against the request before.
        m_phase = Phase::Collecting;
        Queue(Action(Kind::TakeInput));
        return;
    }
    WriteCurrent(now);
}

void LineSequencer::InputTaken(const Bytes& frame, LineMs now) {
    if (!frame.empty())
        JudgeFrame(frame, now);
    if (m_phase == Phase::Collecting)
        WriteCurrent(now);
}

void LineSequencer::WriteCurrent(LineMs now) {
    // Decided only now: an answer that came before may have settled what was in doubt.
    if (const auto check = m_late.CheckBefore(m_current->request))
        Write(*check, true, now);
    else
        Write(m_current->request, false, now);
}

void LineSequencer::Write(const Request& request, bool check, LineMs now) {
    if (m_rules.framing == Framing::Length)
        Queue(Action(Kind::DiscardInput));
    LineAction write = Action(Kind::Write);
    write.id = m_current->id;
    write.request = request;
    write.check = check;
    Queue(std::move(write));
    m_last = Written{request, check};
    m_phase = check ? Phase::Checking : Phase::Waiting;
    m_late.Sent(request);
    m_extended = false;
    const int wait = check && m_rules.checkWaitMs ? m_rules.checkWaitMs(request) : m_current->waitMs;
    m_deadline = now + wait;
    LineAction arm = Action(Kind::Arm);
    arm.ms = wait;
    Queue(std::move(arm));
    if (m_rules.framing == Framing::Length) {
        m_framer.emplace(request);
        m_received.clear();
    }
}

void LineSequencer::Arrived(const std::uint8_t* data, std::size_t size, LineMs now) {
    if (m_rules.framing == Framing::Silence)
        JudgeFrame(Bytes(data, data + size), now);
    else
        TakeFromStream(data, size, now);
}

void LineSequencer::JudgeFrame(const Bytes& frame, LineMs now) {
    if (!SilenceFrameCounts(frame))
        return;
    LineAction received = Action(Kind::Received);
    received.frame = frame;
    if (!m_last) {
        Queue(std::move(received));
        return;
    }
    const Written last = *m_last;
    received.request = last.request;
    received.check = last.check;
    received.answer = CheckAnswer(last.request, frame);
    const Answer& answer = received.answer;
    // A refusal has the same length whatever was asked: it may be a late one, so it does not answer a check.
    const bool answered = answer.Fits() || (answer.status == AnswerStatus::Exception && !last.check);
    if (answered && Waiting())
        return TakeAnswer(std::move(received), now);
    if (answered) {
        // A module answers in order: the answers to what was asked before will not come any more.
        m_late.CameLate(last.request, answer.station);
        if (answer.Fits() && !last.check) {
            LineAction late = Action(Kind::LateAnswer);
            late.request = last.request;
            late.answer = answer;
            Queue(std::move(late));
        }
    }
    Queue(std::move(received));
}

void LineSequencer::TakeFromStream(const std::uint8_t* data, std::size_t size, LineMs now) {
    if (!Waiting())
        return; // between requests: a late answer, or noise
    const std::size_t keep = std::min(KeptBytes - std::min(KeptBytes, m_received.size()), size);
    m_received.insert(m_received.end(), data, data + keep);
    auto answer = m_framer->Add(data, size);
    if (!answer) {
        // A peer that never stops sending must not hold the request past its time.
        if (now >= m_deadline)
            GiveUp(now);
        return;
    }
    if (m_last->check && !answer->Fits()) {
        // A refusal has the same length whatever was asked: it may be a late one. Wait on.
        m_framer.emplace(m_last->request);
        return;
    }
    LineAction received = Action(Kind::Received);
    received.frame = m_framer->AnswerFrame();
    received.request = m_last->request;
    received.check = m_last->check;
    received.answer = std::move(*answer);
    TakeAnswer(std::move(received), now);
}

void LineSequencer::TakeAnswer(LineAction received, LineMs now) {
    Queue(Action(Kind::Disarm));
    m_late.Answered(m_last->request, received.answer.station);
    received.endsWait = true;
    if (m_last->check) {
        // When the check's answer may have been an earlier check's, late, another check follows.
        Queue(std::move(received));
        m_framer.reset();
        BeginWrite(now);
        return;
    }
    LineAction ending = Ending(received.answer.Fits() ? Kind::Answered : Kind::Refused);
    ending.answer = received.answer;
    Queue(std::move(ending));
    Queue(std::move(received));
    Finish(now);
}

void LineSequencer::Expired(LineMs now, bool answerUnderWay) {
    if (!Waiting())
        return;
    if (answerUnderWay && m_rules.underWayMs > 0 && !m_extended) {
        m_extended = true;
        m_deadline = now + m_rules.underWayMs;
        LineAction arm = Action(Kind::Arm);
        arm.ms = m_rules.underWayMs;
        Queue(std::move(arm));
        return;
    }
    GiveUp(now);
}

void LineSequencer::GiveUp(LineMs now) {
    // The check or the request got no answer; its answer, too, may still come.
    const Written onLine = *m_last;
    Queue(Action(Kind::Disarm));
    LineAction gaveUp = Action(Kind::GaveUp);
    gaveUp.id = m_current->id;
    gaveUp.request = onLine.request;
    gaveUp.check = onLine.check;
    Queue(std::move(gaveUp));
    m_late.GaveUp(onLine.request);
    // The request a check was for goes no further: an answer to it could not be told from a late one.
    LineAction ending = Ending(Kind::NoAnswer);
    ending.unsent = onLine.check;
    ending.ms = m_current->waitMs;
    ending.frame = m_received;
    if (m_framer) {
        ending.rejection = m_framer->Rejection();
        ending.rejectedStation = m_framer->RejectedStation();
    }
    Queue(std::move(ending));
    Finish(now);
}

void LineSequencer::WriteFailed(LineMs now) {
    if (!Waiting())
        return;
    // Called while the write is carried out: the wait queued behind it never starts.
    Revoke([](Kind kind) { return kind == Kind::Arm; });
    Queue(Action(Kind::Disarm));
    Queue(Ending(Kind::Lost));
    Finish(now);
}

void LineSequencer::Finish(LineMs now) {
    m_phase = Phase::Idle;
    m_current.reset();
    m_framer.reset();
    m_received.clear();
    Next(now);
}

void LineSequencer::Revoke(bool (*kinds)(Kind)) {
    std::erase_if(m_actions, [kinds](const LineAction& action) { return kinds(action.kind); });
}

void LineSequencer::LineClosed() {
    // What was queued for the line is not carried out any more; what was shown and decided stays.
    Revoke([](Kind kind) {
        return kind == Kind::DiscardInput || kind == Kind::TakeInput || kind == Kind::Write ||
               kind == Kind::Arm;
    });
    Queue(Action(Kind::Disarm));
    if (m_current)
        Queue(Ending(Kind::Lost));
    for (Submitted& held : m_held) {
        LineAction lost = Action(Kind::Lost);
        lost.id = held.id;
        lost.request = std::move(held.request);
        Queue(std::move(lost));
    }
    m_held.clear();
    m_phase = Phase::Idle;
    m_current.reset();
    m_framer.reset();
    m_received.clear();
    m_extended = false;
    m_late.Forget();
}

} // namespace mv61q
