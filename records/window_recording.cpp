/*
 * Feeds the window's two sources of module traffic, observed transports and the panel's own
 * requests, into one recorder. The constructor resolves the location and, when there is one,
 * builds the recorder and a log for each source. Otherwise the pointers stay null, and by that the
 * other methods know that recording is off.
 */
#include "window_recording.h"

#include "exchange_log.h"
#include "location.h"
#include "make_transport.h"
#include "recorder.h"

#include <cstdio>

namespace mv61q::records {

namespace {

void Tell(const QString& message) {
    std::fprintf(stderr, "mv61q: records: %s\n", message.toUtf8().constData());
}

// A button's request as the module client would have reported it.
client::Result<Answer> ResultOf(const LineAction& ending) {
    using client::ErrorKind;
    // The caller passes on only endings that end a request, so one that is neither an answer nor a
    // silence is recorded as a lost port.
    switch (ending.kind) {
    case LineAction::Kind::Answered:
    case LineAction::Kind::Refused: // the exception answer itself: the log tells a refusal by it
        return client::Result<Answer>::Ok(ending.answer);
    case LineAction::Kind::NoAnswer:
        // With ms at 500 the text is "no answer within 500 ms"; an unsent request mentions no
        // wait.
        return client::Result<Answer>::Fail(client::MakeError(
            ErrorKind::NoAnswer, ending.unsent ? QStringLiteral("not sent: the check before it got no answer")
                                               : QStringLiteral("no answer within %1 ms").arg(ending.ms)));
    default:
        return client::Result<Answer>::Fail(
            client::MakeError(ErrorKind::PortLost, QStringLiteral("the port was closed or lost")));
    }
}

} // namespace

WindowRecording::WindowRecording(QObject* parent) : QObject(parent) {
    const ParsedLocation parsed = ResolveLocation({});
    if (!parsed.location) {
        Tell(parsed.error + QStringLiteral("; nothing is recorded"));
        return;
    }
    if (parsed.location->kind == Location::Kind::None)
        return;
    m_recorder = std::make_unique<Recorder>(*parsed.location);
    // Queued, so Tell runs from the event loop of this object's thread, whichever thread emits.
    connect(m_recorder.get(), &Recorder::unavailable, this, Tell, Qt::QueuedConnection);
    connect(m_recorder.get(), &Recorder::setAside, this, Tell, Qt::QueuedConnection);
    // The sink holds a bare pointer, valid only while m_recorder lives; both logs share it and
    // differ in their activity.
    const auto sink = [recorder = m_recorder.get()](Record record) { recorder->Add(std::move(record)); };
    m_log = std::make_shared<ExchangeLog>(QStringLiteral("mv61q"), sink);
    m_log->SetActivity(QStringLiteral("window"));
    m_panelLog = std::make_shared<ExchangeLog>(QStringLiteral("mv61q"), sink);
    m_panelLog->SetActivity(QStringLiteral("panel"));
    client::ObserveNewTransports(m_log);
}

WindowRecording::~WindowRecording() {
    if (!m_log)
        return;
    // Observation ends first, so that transports made later do not pick up a log that is being
    // detached.
    client::ObserveNewTransports(nullptr);
    m_log->Detach(); // a transport still alive may hold the log past the recorder
    m_panelLog->Detach();
}

void WindowRecording::PanelRequestEnded(const QString& port, const LineCodes& line, const LineAction& ending) {
    if (m_panelLog && ending.EndsRequest())
        m_panelLog->Exchanged({port, line, true}, ending.request, ResultOf(ending));
}

} // namespace mv61q::records
