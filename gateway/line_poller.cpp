#include "line_scheduler.h"

#include "make_transport.h"

#include <QPointer>

#include <algorithm>

namespace mv61q::gateway {

using client::ErrorKind;
using client::Item;
using client::ModuleReading;
using client::Result;

const char* ReasonName(FailureReason reason) {
    switch (reason) {
    case FailureReason::NoAnswer:
        return "no answer";
    case FailureReason::BadAnswer:
        return "bad answer";
    case FailureReason::Exception:
        return "exception";
    case FailureReason::PortLost:
        return "port lost";
    }
    return "no answer";
}

namespace {

FailureReason ReasonOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::BadAnswer:
    case ErrorKind::Mismatch:
        return FailureReason::BadAnswer;
    case ErrorKind::Exception:
        return FailureReason::Exception;
    case ErrorKind::PortLost:
    case ErrorKind::CannotOpen:
        return FailureReason::PortLost;
    default:
        return FailureReason::NoAnswer;
    }
}

client::ClientOptions OptionsOf(const LineConfig& config) {
    client::ClientOptions options;
    // One time-out per poll of a station that does not answer; a missed poll is tried at the next one.
    options.retries = 0;
    if (config.timeout)
        options.timeouts.fixed = *config.timeout;
    return options;
}

QString SecondsText(milliseconds ms) {
    return QString::number(static_cast<double>(ms.count()) / 1000.0) + QStringLiteral(" s");
}

} // namespace

LineScheduler::LineScheduler(LineConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)),
      m_client(std::make_unique<client::ModuleClient>(client::MakeTransport(m_config.port, m_config.line),
                                                      OptionsOf(m_config))) {
    for (std::uint8_t address : m_config.stations)
        m_stations.emplace_back().address = address;
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, &LineScheduler::PollNext);
    m_reopenTimer.setInterval(ReopenCheck);
    connect(&m_reopenTimer, &QTimer::timeout, this, [this] {
        if (!m_open && !m_opening && m_clock.elapsed() >= m_reopenAt && m_client->transport().MayBeBack())
            Open();
    });
    connect(&m_client->transport(), &client::Transport::lost, this, &LineScheduler::OnLost);
}

LineScheduler::~LineScheduler() {
    m_pollTimer.stop();
    m_reopenTimer.stop();
    if (m_client && m_open)
        m_client->transport().Close();
}

void LineScheduler::Start() {
    m_clock.start();
    m_reopenTimer.start();
    Open();
    Schedule();
}

bool LineScheduler::Available(std::uint8_t station) const {
    const auto found = std::find_if(m_stations.begin(), m_stations.end(),
                                    [station](const Station& s) { return s.address == station; });
    return found != m_stations.end() && found->online;
}

void LineScheduler::Open() {
    m_opening = true;
    const QPointer<LineScheduler> self(this);
    m_client->transport().Open([self](client::ClientError error) {
        if (self)
            self->OnOpened(error);
    });
}

void LineScheduler::OnOpened(const client::ClientError& error) {
    m_opening = false;
    if (error) {
        if (error.message != m_downReason)
            emit portDown(error.message);
        m_downReason = error.message;
        m_reopenAt = m_clock.elapsed() + m_reopenWait.count();
        m_reopenWait = std::min(m_reopenWait * 2, ReopenMaxWait);
        return;
    }
    m_open = true;
    m_reopenWait = ReopenCheck;
    if (!m_downReason.isEmpty())
        emit portUp();
    m_downReason.clear();
    // The modules may have been changed while the port was away.
    for (Station& station : m_stations)
        station.identityWanted = true;
    Schedule();
}

void LineScheduler::OnLost(const client::ClientError& error) {
    m_open = false;
    m_reopenAt = m_clock.elapsed() + ReopenCheck.count();
    if (error.message != m_downReason)
        emit portDown(error.message);
    m_downReason = error.message;
    Schedule();
}

LineScheduler::Station* LineScheduler::Find(std::uint8_t address) {
    const auto found = std::find_if(m_stations.begin(), m_stations.end(),
                                    [address](const Station& s) { return s.address == address; });
    return found == m_stations.end() ? nullptr : &*found;
}

void LineScheduler::Schedule() {
    if (m_busy || m_stations.empty())
        return;
    const auto next = std::min_element(m_stations.begin(), m_stations.end(),
                                       [](const Station& a, const Station& b) { return a.due < b.due; });
    m_pollTimer.start(static_cast<int>(std::clamp<qint64>(next->due - m_clock.elapsed(), 0, 24 * 3600 * 1000)));
}

void LineScheduler::PollNext() {
    if (m_busy)
        return;
    const qint64 now = m_clock.elapsed();
    if (!m_open) {
        // No port: every station due misses its poll, without waiting for anything.
        for (Station& station : m_stations)
            if (station.due <= now)
                Miss(station, FailureReason::PortLost,
                     m_downReason.isEmpty() ? QStringLiteral("the port is not open") : m_downReason);
        return Schedule();
    }
    Station& next = *std::min_element(m_stations.begin(), m_stations.end(),
                                      [](const Station& a, const Station& b) { return a.due < b.due; });
    if (next.due > now)
        return Schedule();
    m_busy = true;
    m_pollStarted = m_clock.nsecsElapsed() / 1000;
    if (next.identityWanted || now - next.identityAt >= m_config.refresh.count())
        ReadIdentity(next);
    else
        ReadValues(next);
}

StationPoll LineScheduler::Begin(const Station& station) const {
    StationPoll poll;
    poll.line = m_config.name;
    poll.station = station.address;
    poll.duration = std::chrono::microseconds{m_clock.nsecsElapsed() / 1000 - m_pollStarted};
    poll.time = QDateTime::currentDateTime();
    return poll;
}

void LineScheduler::ReadIdentity(Station& station) {
    const QPointer<LineScheduler> self(this);
    const std::uint8_t address = station.address;
    m_client->Read(address, {Item::Id, Item::Types, Item::Offsets}, [self, address](Result<ModuleReading> reading) {
        Station* station = self ? self->Find(address) : nullptr;
        if (!station)
            return;
        if (!reading.ok())
            return self->Miss(*station, ReasonOf(reading.error.kind), reading.error.message);
        const Identity identity{*reading->id, *reading->types, *reading->offsets};
        const std::optional<Identity> before = station->identity;
        station->identity = identity;
        station->identityWanted = false;
        station->identityAt = self->m_clock.elapsed();
        if (before && before->id != identity.id)
            emit self->note(QStringLiteral("station %1: the module ID was %2 and is %3 now (another module?)")
                                .arg(address)
                                .arg(before->id)
                                .arg(identity.id));
        if (before != identity)
            emit self->identified(address, identity);
        self->ReadValues(*station);
    });
}

void LineScheduler::ReadValues(Station& station) {
    const QPointer<LineScheduler> self(this);
    const std::uint8_t address = station.address;
    m_client->Read(address, {Item::Temperatures, Item::ModuleTemperature}, [self, address](Result<ModuleReading> reading) {
        Station* station = self ? self->Find(address) : nullptr;
        if (!station)
            return;
        if (!reading.ok())
            return self->Miss(*station, ReasonOf(reading.error.kind), reading.error.message);
        StationPoll poll = self->Begin(*station);
        poll.ok = true;
        poll.identity = *station->identity;
        poll.temperatures = *reading->temperatures;
        poll.moduleTemperature = *reading->moduleTemperature;
        self->Finish(*station, std::move(poll));
    });
}

void LineScheduler::Finish(Station& station, StationPoll poll) {
    m_busy = false;
    const qint64 now = m_clock.elapsed();
    const bool wasOffline = station.misses >= MissesUntilOffline;
    // Back on its interval from now after a back-off; else on its own grid, never behind the present.
    station.due = wasOffline ? now + m_config.interval.count() : std::max(station.due + m_config.interval.count(), now);
    station.misses = 0;
    const QPointer<LineScheduler> self(this);
    const std::uint8_t address = station.address;
    emit polled(poll);
    if (!self)
        return;
    if (Station* s = Find(address); s && !s->online) {
        s->online = true;
        if (wasOffline)
            emit note(QStringLiteral("station %1 answers again").arg(address));
        emit availabilityChanged(address, true);
    }
    if (self)
        Schedule();
}

void LineScheduler::Miss(Station& station, FailureReason reason, const QString& message) {
    const bool polling = m_busy;
    m_busy = false;
    if (reason == FailureReason::PortLost)
        m_open = m_open && m_client->transport().IsOpen();
    const qint64 now = m_clock.elapsed();
    StationPoll poll = Begin(station);
    if (!polling)
        poll.duration = {};
    poll.reason = reason;
    poll.message = message;
    ++station.misses;
    station.due = station.misses >= MissesUntilOffline ? now + m_config.backoff.count()
                                                       : std::max(station.due + m_config.interval.count(), now);
    const bool goesOffline = station.misses == MissesUntilOffline;
    if (goesOffline)
        station.identityWanted = true; // when it answers again it may be another module
    const QPointer<LineScheduler> self(this);
    const std::uint8_t address = station.address;
    emit polled(poll);
    if (!self)
        return;
    if (goesOffline) {
        emit note(QStringLiteral("station %1: %2 polls missed (%3); trying it every %4")
                      .arg(address)
                      .arg(MissesUntilOffline)
                      .arg(message, SecondsText(m_config.backoff)));
        // Also for a station never seen online: its owner may hold an older state of it.
        if (Station* s = Find(address)) {
            s->online = false;
            emit availabilityChanged(address, false);
        }
    }
    if (self && polling)
        Schedule();
}

} // namespace mv61q::gateway
