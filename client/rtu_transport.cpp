#include "rtu_transport.h"

#include <QIODevice>
#include <QPointer>

#include <utility>

namespace mv61q::client {

RtuTransport::RtuTransport(Endpoint endpoint, LineCodes line, QObject* parent)
    : Transport(std::move(endpoint), line, parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RtuTransport::OnTimer);
    m_clock.start();
}

void RtuTransport::Attach(QIODevice* device) {
    if (m_device != nullptr)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    if (m_device != nullptr)
        connect(m_device, &QIODevice::readyRead, this, &RtuTransport::OnReadyRead);
}

void RtuTransport::DiscardInput() {
    if (m_device != nullptr)
        m_device->readAll();
}

void RtuTransport::TakeArrived() {
    // Reads what the system holds now, without waiting; readyRead brings it to OnReadyRead.
    if (m_device != nullptr && m_line.Waiting())
        m_device->waitForReadyRead(0);
}

void RtuTransport::ResetExchange() {
    m_line.LineClosed();
    RunLine();
}

void RtuTransport::Start(const Job& job) {
    m_line.Submit(job.request, static_cast<int>(job.timeout.count()), Now());
    RunLine();
}

void RtuTransport::RunLine() {
    while (const auto action = m_line.NextAction())
        if (!Carry(*action))
            return;
}

bool RtuTransport::Carry(const LineAction& action) {
    Result<Answer> result;
    switch (action.kind) {
    case LineAction::Kind::DiscardInput:
        DiscardInput();
        return true;
    case LineAction::Kind::Write:
        Write(action.request);
        return true;
    case LineAction::Kind::Arm:
        m_timer.start(action.ms);
        return true;
    case LineAction::Kind::Disarm:
        m_timer.stop();
        return true;
    case LineAction::Kind::Answered:
    case LineAction::Kind::Refused:
        result = Result<Answer>::Ok(action.answer);
        break;
    case LineAction::Kind::NoAnswer: {
        ClientError error = NoAnswerError(action.request, milliseconds(action.ms), action.frame,
                                          action.rejection, action.rejectedStation);
        if (action.unsent)
            error.message +=
                QStringLiteral(" (not sent: the module did not answer the read that makes sure no late "
                               "answer is still on its way)");
        result = Result<Answer>::Fail(error);
        break;
    }
    case LineAction::Kind::Lost:
        // A close or a loss fails the queued requests itself, with its reason; only a failed write is told
        // here.
        if (!m_writeError)
            return true;
        result = Result<Answer>::Fail(*std::exchange(m_writeError, std::nullopt));
        break;
    case LineAction::Kind::TakeInput:
    case LineAction::Kind::Received:
    case LineAction::Kind::GaveUp:
    case LineAction::Kind::LateAnswer:
        return true; // framed by length: nothing to take, nothing to show
    }
    const QPointer<RtuTransport> self(this);
    Complete(std::move(result)); // the request's callback may end the transport's life
    return !self.isNull();
}

void RtuTransport::Write(const Request& request) {
    if (m_device == nullptr || !IsOpen()) {
        m_writeError = MakeError(ErrorKind::PortLost, QStringLiteral("%1 is not open").arg(Describe()));
        m_line.WriteFailed(Now());
        return;
    }
    const Bytes& frame = request.frame;
    const qint64 written = m_device->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    if (written != qint64(frame.size())) {
        m_writeError =
            MakeError(ErrorKind::PortLost,
                      QStringLiteral("cannot write to %1: %2").arg(Describe(), m_device->errorString()));
        m_line.WriteFailed(Now());
    }
}

void RtuTransport::OnReadyRead() {
    if (m_device == nullptr)
        return;
    const QByteArray data = m_device->readAll();
    if (data.isEmpty())
        return;
    m_line.Arrived(reinterpret_cast<const std::uint8_t*>(data.constData()),
                   static_cast<std::size_t>(data.size()), Now());
    RunLine();
}

void RtuTransport::OnTimer() {
    if (!m_line.Waiting())
        return;
    // What came before the time-out still counts, even when the event loop ran the timer first: on a
    // busy machine the answer may be waiting in the system, not yet read by the device.
    const QPointer<RtuTransport> self(this);
    TakeArrived();
    if (!self)
        return;
    OnReadyRead();
    if (!self || m_timer.isActive())
        return; // answered after all, or a check's answer sent the request with a wait of its own
    m_line.Expired(Now());
    RunLine();
}

} // namespace mv61q::client
