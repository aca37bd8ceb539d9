#include "rtu_transport.h"

#include <QIODevice>

namespace mv61q::client {

RtuTransport::RtuTransport(Endpoint endpoint, LineCodes line, QObject* parent)
    : Transport(std::move(endpoint), line, parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RtuTransport::OnTimer);
}

bool RtuTransport::Mistakable(const Request& timedOut, const Request& next) {
    const bool sameStation =
        timedOut.station == next.station || timedOut.station == 0 || next.station == 0;
    return sameStation && timedOut.function == next.function && timedOut.frame != next.frame;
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

void RtuTransport::ResetExchange() {
    m_timer.stop();
    m_phase = Phase::Idle;
    m_request.reset();
    m_framer.reset();
    m_timedOut.reset();
}

void RtuTransport::Start(const Job& job) {
    m_request = job.request;
    m_timeout = job.timeout;
    if (m_timedOut && m_sinceTimeout.isValid() && Mistakable(*m_timedOut, job.request)) {
        const auto left = m_settle.count() - m_sinceTimeout.elapsed();
        if (left > 0) {
            m_phase = Phase::Settling;
            m_timer.start(static_cast<int>(left));
            return;
        }
    }
    Transmit();
}

void RtuTransport::Transmit() {
    if (m_device == nullptr || !IsOpen()) {
        m_phase = Phase::Idle;
        Complete(Result<Answer>::Fail(
            MakeError(ErrorKind::PortLost, QStringLiteral("%1 is not open").arg(Describe()))));
        return;
    }
    DiscardInput();
    m_framer.emplace(*m_request);
    m_received.clear();
    const Bytes& frame = m_request->frame;
    const qint64 written = m_device->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    if (written != qint64(frame.size())) {
        m_phase = Phase::Idle;
        Complete(Result<Answer>::Fail(MakeError(
            ErrorKind::PortLost, QStringLiteral("cannot write to %1: %2").arg(Describe(), m_device->errorString()))));
        return;
    }
    m_phase = Phase::Waiting;
    m_timer.start(static_cast<int>(m_timeout.count()));
}

void RtuTransport::OnReadyRead() {
    if (m_device == nullptr)
        return;
    const QByteArray data = m_device->readAll();
    if (m_phase != Phase::Waiting || data.isEmpty())
        return; // between requests: dropped (a late answer, noise)
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const std::size_t keep = std::min<std::size_t>(KeptBytes - std::min(KeptBytes, m_received.size()),
                                                   static_cast<std::size_t>(data.size()));
    m_received.insert(m_received.end(), bytes, bytes + keep);
    if (auto answer = m_framer->Add(bytes, static_cast<std::size_t>(data.size()))) {
        m_timer.stop();
        m_phase = Phase::Idle;
        m_framer.reset();
        Complete(Result<Answer>::Ok(std::move(*answer)));
    }
}

void RtuTransport::OnTimer() {
    if (m_phase == Phase::Settling) {
        Transmit();
        return;
    }
    if (m_phase != Phase::Waiting)
        return;
    OnReadyRead(); // what came with the time-out still counts
    if (m_phase != Phase::Waiting)
        return;
    m_phase = Phase::Idle;
    m_timedOut = m_request;
    m_settle = m_timeout;
    m_sinceTimeout.start();
    const ClientError error =
        NoAnswerError(*m_request, m_timeout, m_received, m_framer->Rejection(), m_framer->RejectedStation());
    m_framer.reset();
    Complete(Result<Answer>::Fail(error));
}

} // namespace mv61q::client
