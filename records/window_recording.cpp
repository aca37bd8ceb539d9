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
    connect(m_recorder.get(), &Recorder::unavailable, this, Tell, Qt::QueuedConnection);
    connect(m_recorder.get(), &Recorder::setAside, this, Tell, Qt::QueuedConnection);
    m_log = std::make_shared<ExchangeLog>(QStringLiteral("mv61q"),
                                          [recorder = m_recorder.get()](Record record) { recorder->Add(std::move(record)); });
    m_log->SetActivity(QStringLiteral("window"));
    client::ObserveNewTransports(m_log);
}

WindowRecording::~WindowRecording() {
    if (!m_log)
        return;
    client::ObserveNewTransports(nullptr);
    m_log->Detach(); // a transport still alive may hold the log past the recorder
}

} // namespace mv61q::records
