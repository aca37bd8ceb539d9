/*
 * Drives a scan on the fake library with a virtual clock that jumps from one due event to the
 * next. At each stop RunUntil runs the due actions, then the port object's poll, then the
 * scanner's timer. It learns of an arming only through NoteArming, which Start calls after
 * starting a scan and RunUntil calls after a tick or an OnComm that the scanner counted. ScanRig
 * logs the scanner's signals with their virtual time, and Run stops at the next AllOK.
 */
#include "scan_rig.h"

#include "codec.h"
#include "global_tables.h"

#include "test_environment.h"

#include <algorithm>
#include <limits>

namespace mv61q::testing {

const Bytes& ProbeFrame() {
    static const Bytes frame{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
    return frame;
}

void ModuleAt(FakeSerialLibrary& lib, int port, std::int32_t rate, Bytes answer) {
    // Assigning onWrite replaces the handler set before, so one module answers at a time. The
    // written bytes are not looked at, only the port and its current rate.
    lib.onWrite = [&lib, port, rate, answer = std::move(answer)](int written, const Bytes&) {
        if (written == port && Global::CodeToBaud(lib.PortState(port).baudCode) == rate)
            lib.QueueRead(port, answer);
    };
}

VirtualScanTime::VirtualScanTime(cComm& comm, QTimer& pollTimer, FakeTickClock& clock,
                                 std::function<cAutoComm*()> scanner)
    : m_comm(comm), m_pollTimer(pollTimer), m_clock(clock), m_scanner(std::move(scanner)) {
    QObject::connect(&comm, &cComm::OnComm, &comm, [this] { onCommAt.push_back(m_now); });
}

QTimer* VirtualScanTime::ScanTimer() const {
    cAutoComm* scanner = m_scanner();
    return scanner != nullptr ? &scanner->Timer() : nullptr;
}

void VirtualScanTime::NoteArming() {
    const QTimer* timer = ScanTimer();
    // An interval of 300 noted at 450 makes the tick due at 750; -1 means that no tick is due.
    m_scanDue = timer != nullptr && timer->isActive() ? m_now + timer->interval() : -1;
}

void VirtualScanTime::NoteOnCommArming(std::size_t onCommsBefore) {
    const cAutoComm* scanner = m_scanner();
    if (onCommAt.size() > onCommsBefore && scanner != nullptr &&
        scanner->ScanState() == cAutoComm::AnswerComplete)
        NoteArming();
}

void VirtualScanTime::At(std::int64_t atMs, std::function<void()> action) {
    m_actions.emplace(atMs, std::move(action));
}

void VirtualScanTime::RunUntil(const std::function<bool()>& done, std::int64_t limitMs) {
    constexpr auto Never = std::numeric_limits<std::int64_t>::max();
    while (!done()) {
        // Polls fall on the multiples of 50 after now: at 120 the next is 150, at 150 it is 200.
        const std::int64_t nextPoll =
            m_pollTimer.isActive() ? (m_now / PollIntervalMs + 1) * PollIntervalMs : Never;
        QTimer* scanTimer = ScanTimer();
        const std::int64_t nextScan = m_scanDue >= 0 && scanTimer && scanTimer->isActive() ? m_scanDue : Never;
        const std::int64_t nextAction = m_actions.empty() ? Never : m_actions.begin()->first;
        const std::int64_t next = std::min({nextPoll, nextScan, nextAction});
        // An event due exactly at limitMs still runs. On return the clock stays at the last event
        // and does not move on to the limit.
        if (next == Never || next > limitMs)
            return;
        m_now = next;
        m_clock.now = static_cast<std::int32_t>(m_now);
        const std::size_t onComms = onCommAt.size();
        while (!m_actions.empty() && m_actions.begin()->first == m_now) {
            auto action = std::move(m_actions.begin()->second);
            // Taken out before the call, so the action can add others through At, even for this
            // same millisecond.
            m_actions.erase(m_actions.begin());
            action();
        }
        if (nextPoll == m_now && m_pollTimer.isActive())
            m_comm.Poll();
        // Has to precede the tick check: an OnComm that re-armed the timer moves m_scanDue on, and
        // the old due time must not fire.
        NoteOnCommArming(onComms);
        scanTimer = ScanTimer();
        if (m_scanDue == m_now && scanTimer && scanTimer->isActive()) {
            FireTick(*scanTimer);
            NoteArming();
        }
    }
}

ScanRig::ScanRig() {
    comm.InitObject(&pollTimer);
}

void ScanRig::Bind() {
    cAutoComm& s = *scanner;
    s.InitComm(&comm);
    const auto log = [this](std::string text) { events.push_back({now(), std::move(text)}); };
    QObject::connect(&s, &cAutoComm::StartDetect, &s, [log](std::int32_t port, std::int32_t rate) {
        log("StartDetect(" + std::to_string(port) + "," + std::to_string(rate) + ")");
    });
    QObject::connect(&s, &cAutoComm::EndDetect, &s, [log](std::int32_t port, std::int32_t rate, bool ok) {
        log("EndDetect(" + std::to_string(port) + "," + std::to_string(rate) + "," + (ok ? "OK" : "timeout") +
            ")");
    });
    QObject::connect(&s, &cAutoComm::RecvData, &s, [this, log](const Bytes& data, bool& isContinue) {
        // continueScan is read when the signal comes, so a test can change it during a scan.
        log("RecvData(" + GetHEXString(data) + ")");
        isContinue = continueScan;
    });
    QObject::connect(&s, &cAutoComm::AllOK, &s, [log] { log("AllOK"); });
}

void ScanRig::Start() {
    Bind();
    scanner->StartAutoDetect();
    time.NoteArming();
}

void ScanRig::Run(std::int64_t limitMs) {
    const auto allOKs = [this] {
        return std::count_if(events.begin(), events.end(),
                             [](const ScanEvent& e) { return e.text == "AllOK"; });
    };
    // Counting from here lets a second Run wait for its own AllOK instead of stopping at an
    // earlier one.
    const auto before = allOKs();
    time.RunUntil([&] { return allOKs() > before; }, limitMs);
}

std::vector<std::string> ScanRig::Texts() const {
    std::vector<std::string> texts;
    for (const ScanEvent& e : events)
        texts.push_back(e.text);
    return texts;
}

} // namespace mv61q::testing
