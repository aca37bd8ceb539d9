#include "rtu_transport.h"

#include "registers.h"

#include <QIODevice>

#include <algorithm>

namespace mv61q::client {

RtuTransport::RtuTransport(Endpoint endpoint, LineCodes line, QObject* parent)
    : Transport(std::move(endpoint), line, parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RtuTransport::OnTimer);
}

namespace {

// Whether the two requests may reach one module: the same station, or any station.
bool SameStation(const Request& a, const Request& b) {
    return a.station == b.station || a.station == 0 || b.station == 0;
}

} // namespace

bool RtuTransport::Mistakable(const Request& timedOut, const Request& next) {
    return SameStation(timedOut, next) && timedOut.function == next.function && timedOut.frame != next.frame;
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
    m_check.reset();
    m_unanswered.clear();
}

Request RtuTransport::CheckBefore(const Request& next, const std::vector<Request>& unanswered) {
    // The station's settings block: six registers from the station address, all in the module's map.
    constexpr std::uint16_t SettingsRegisters = reg::ParityCode - reg::StationAddress + 1;
    const auto taken = [&](std::size_t bytes) {
        return bytes == ExpectedAnswerBytes(next) ||
               std::any_of(unanswered.begin(), unanswered.end(),
                           [bytes](const Request& r) { return bytes == ExpectedAnswerBytes(r); });
    };
    std::uint16_t count = 1;
    while (count < SettingsRegisters && taken(ExpectedAnswerBytes(ReadRegisters(next.station, reg::StationAddress, count))))
        ++count;
    return ReadRegisters(next.station, reg::StationAddress, count);
}

void RtuTransport::Start(const Job& job) {
    m_request = job.request;
    m_timeout = job.timeout;
    const bool doubtful = std::any_of(m_unanswered.begin(), m_unanswered.end(), [&](const Unanswered& old) {
        return Mistakable(old.request, job.request) || (old.writeSince && old.request.frame == job.request.frame);
    });
    if (doubtful) {
        m_check = CheckBefore(job.request, UnansweredRequests());
        Transmit(*m_check, Phase::Checking);
        return;
    }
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
    m_timer.start(static_cast<int>(m_timeout.count()));
    if (!request.IsRead())
        for (Unanswered& old : m_unanswered)
            if (old.request.IsRead() && SameStation(old.request, request))
                old.writeSince = true;
}

std::vector<Request> RtuTransport::UnansweredRequests() const {
    std::vector<Request> requests;
    for (const Unanswered& old : m_unanswered)
        requests.push_back(old.request);
    return requests;
}

bool RtuTransport::Answered(const Request& request, std::uint8_t station) {
    const auto fromStation = [station](const Unanswered& old) {
        return old.request.station == station || old.request.station == 0;
    };
    const auto firstTwin = std::find_if(m_unanswered.begin(), m_unanswered.end(),
                                        [&](const Unanswered& old) { return old.request.frame == request.frame; });
    if (firstTwin == m_unanswered.end()) {
        // The answer to this request: everything the station was asked before has been answered or never will be.
        std::erase_if(m_unanswered, fromStation);
        return false;
    }
    // The answer taken may be the oldest copy's: only what was asked before that copy is known to be gone.
    // What was asked after it may still be answered, and so may this copy, in the oldest one's place.
    std::vector<Unanswered> kept(m_unanswered.begin(), firstTwin);
    std::erase_if(kept, fromStation);
    kept.insert(kept.end(), std::next(firstTwin), m_unanswered.end());
    kept.push_back({request});
    m_unanswered = std::move(kept);
    return true;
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
    if (!answer)
        return;
    if (m_phase == Phase::Checking) {
        if (!answer->Fits()) {
            // A refusal has the same length whatever was asked: it may be a late one. Wait on.
            m_framer.emplace(*m_check);
            return;
        }
        m_timer.stop();
        if (Answered(*m_check, answer->station)) {
            // This may have been an earlier check's late answer: check again, with another length.
            m_check = CheckBefore(*m_request, UnansweredRequests());
            Transmit(*m_check, Phase::Checking);
            return;
        }
        m_check.reset();
        Transmit(*m_request, Phase::Waiting);
        return;
    }
    m_timer.stop();
    m_phase = Phase::Idle;
    m_framer.reset();
    Answered(*m_request, answer->station);
    Complete(Result<Answer>::Ok(std::move(*answer)));
}

void RtuTransport::OnTimer() {
    const Phase phase = m_phase;
    if (phase == Phase::Idle)
        return;
    OnReadyRead(); // what came with the time-out still counts
    if (m_phase != phase)
        return; // answered after all (a check's answer sends the request, with a time-out of its own)
    // The check or the request got no answer; its answer, too, may still come.
    const bool checking = phase == Phase::Checking;
    m_unanswered.push_back({checking ? *m_check : *m_request});
    if (m_unanswered.size() > RememberedUnanswered)
        m_unanswered.erase(m_unanswered.begin());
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
