#include "rtu_transport.h"

#include <QIODevice>
#include <QPointer>

#include <algorithm>

namespace mv61q::client {

RtuTransport::RtuTransport(Endpoint endpoint, LineCodes line, QObject* parent)
    : Transport(std::move(endpoint), line, parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RtuTransport::OnTimer);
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
    if (m_device != nullptr && m_phase != Phase::Idle)
        m_device->waitForReadyRead(0);
}

void RtuTransport::ResetExchange() {
    m_timer.stop();
    m_phase = Phase::Idle;
    m_request.reset();
    m_framer.reset();
    m_check.reset();
    m_late.Forget();
}

void RtuTransport::Start(const Job& job) {
    m_request = job.request;
    m_timeout = job.timeout;
    if ((m_check = m_late.CheckBefore(job.request)))
        return Transmit(*m_check, Phase::Checking);
    Transmit(*m_request, Phase::Waiting);
}

void RtuTransport::Transmit(const Request& request, Phase phase) {
    if (m_device == nullptr || !IsOpen()) {
        m_phase = Phase::Idle;
        Complete(Result<Answer>::Fail(
            MakeError(ErrorKind::PortLost, QStringLiteral("%1 is not open").arg(Describe()))));
        return;
    }
    DiscardInput();
    m_framer.emplace(request);
    m_received.clear();
    const Bytes& frame = request.frame;
    const qint64 written = m_device->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    if (written != qint64(frame.size())) {
        m_phase = Phase::Idle;
        Complete(Result<Answer>::Fail(MakeError(
            ErrorKind::PortLost, QStringLiteral("cannot write to %1: %2").arg(Describe(), m_device->errorString()))));
        return;
    }
    m_phase = phase;
    m_deadline.setRemainingTime(m_timeout);
    m_timer.start(m_timeout);
    m_late.Sent(request);
}

void RtuTransport::OnReadyRead() {
    if (m_device == nullptr)
        return;
    const QByteArray data = m_device->readAll();
    if (m_phase == Phase::Idle || data.isEmpty())
        return; // between requests: dropped (a late answer, noise)
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const std::size_t keep = std::min<std::size_t>(KeptBytes - std::min(KeptBytes, m_received.size()),
                                                   static_cast<std::size_t>(data.size()));
    m_received.insert(m_received.end(), bytes, bytes + keep);
    auto answer = m_framer->Add(bytes, static_cast<std::size_t>(data.size()));
    if (!answer) {
        // A peer that never stops sending must not hold the request past its time-out.
        if (m_deadline.hasExpired())
            GiveUp();
        return;
    }
    if (m_phase == Phase::Checking) {
        if (!answer->Fits()) {
            // A refusal has the same length whatever was asked: it may be a late one. Wait on.
            m_framer.emplace(*m_check);
            return;
        }
        m_timer.stop();
        m_late.Answered(*m_check, answer->station);
        // When this may have been an earlier check's late answer, check again, with another length.
        if ((m_check = m_late.CheckBefore(*m_request)))
            return Transmit(*m_check, Phase::Checking);
        Transmit(*m_request, Phase::Waiting);
        return;
    }
    m_timer.stop();
    m_phase = Phase::Idle;
    m_framer.reset();
    m_late.Answered(*m_request, answer->station);
    Complete(Result<Answer>::Ok(std::move(*answer)));
}

void RtuTransport::OnTimer() {
    const Phase phase = m_phase;
    if (phase == Phase::Idle)
        return;
    // What came before the time-out still counts, even when the event loop ran the timer first: on a
    // busy machine the answer may be waiting in the system, not yet read by the device.
    const QPointer<RtuTransport> self(this);
    TakeArrived();
    if (!self)
        return;
    OnReadyRead();
    if (!self || m_phase != phase)
        return; // answered after all (a check's answer sends the request, with a time-out of its own)
    GiveUp();
}

void RtuTransport::GiveUp() {
    // The check or the request got no answer; its answer, too, may still come.
    const bool checking = m_phase == Phase::Checking;
    m_timer.stop();
    m_late.GaveUp(checking ? *m_check : *m_request);
    m_phase = Phase::Idle;
    m_check.reset();
    ClientError error =
        NoAnswerError(*m_request, m_timeout, m_received, m_framer->Rejection(), m_framer->RejectedStation());
    m_framer.reset();
    if (checking)
        error.message += QStringLiteral(" (not sent: the module did not answer the read that makes sure no late "
                                        "answer is still on its way)");
    Complete(Result<Answer>::Fail(error));
}

} // namespace mv61q::client
