#include "poller.h"

#include <QPointer>

namespace mv61q::client {

Poller::Poller(ModuleClient& client, std::vector<std::uint8_t> stations, milliseconds interval,
               std::optional<long long> polls, QObject* parent)
    : QObject(parent), m_client(client), m_stations(std::move(stations)), m_interval(interval), m_pollsWanted(polls) {
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, &Poller::Poll);
    m_reopenTimer.setInterval(ReopenInterval);
    connect(&m_reopenTimer, &QTimer::timeout, this, &Poller::TryReopen);
    connect(&m_client.transport(), &Transport::lost, this, &Poller::OnLost);
}

void Poller::Start() {
    m_running = true;
    m_clock.start();
    m_slot = 0;
    if (m_pollsWanted && *m_pollsWanted <= 0)
        return Stop();
    m_pollTimer.start(0);
}

void Poller::Stop() {
    if (!m_running)
        return;
    m_running = false;
    m_pollTimer.stop();
    m_reopenTimer.stop();
    emit finished();
}

void Poller::Poll() {
    if (!m_running || m_lost)
        return;
    PollStation(0);
}

void Poller::PollStation(std::size_t index) {
    if (index == m_stations.size())
        return EndOfPoll();
    const std::uint8_t station = m_stations[index];
    std::vector<Item> items{Item::Temperatures, Item::ModuleTemperature};
    if (m_identities.NeedsId(station))
        items.push_back(Item::Id);
    const QPointer<Poller> self(this);
    m_client.Read(station, items, [self, station, index](Result<ModuleReading> reading) {
        if (!self || !self->m_running)
            return;
        if (!reading.ok() && reading.error.kind == ErrorKind::PortLost)
            return; // the gap is reported by OnLost
        if (!reading.ok())
            self->m_identities.Forget(station);
        else if (reading->id) {
            const auto check = self->m_identities.Take(station, *reading->id);
            if (check.changed)
                emit self->moduleChanged(station, check.expected, check.now);
            reading.value->id.reset(); // rows carry the temperatures only, whether the ID was read or not
        }
        const bool other = reading.ok() && self->m_identities.Other(station);
        emit self->row(PollRow{QDateTime::currentDateTime(), station, std::move(reading), other});
        if (self->m_running && !self->m_lost)
            self->PollStation(index + 1);
    });
}

void Poller::EndOfPoll() {
    ++m_polls;
    if (m_pollsWanted && m_polls >= *m_pollsWanted)
        return Stop();
    // The next slot of the grid that has not begun yet.
    const long long interval = std::max<long long>(m_interval.count(), 0);
    const long long now = m_clock.elapsed();
    ++m_slot;
    if (interval > 0 && m_slot * interval < now)
        m_slot = now / interval + (now % interval == 0 ? 0 : 1);
    m_pollTimer.start(static_cast<int>(std::max<long long>(0, m_slot * interval - now)));
}

void Poller::OnLost(const ClientError& error) {
    if (!m_running || m_lost)
        return;
    m_lost = true;
    m_pollTimer.stop();
    m_identities.ForgetAll();
    emit portLost(error);
    m_reopenTimer.start();
}

void Poller::TryReopen() {
    if (!m_running || !m_lost || m_reopening || !m_client.transport().MayBeBack())
        return;
    m_reopening = true;
    const QPointer<Poller> self(this);
    m_client.transport().Open([self](ClientError error) {
        if (!self)
            return;
        self->m_reopening = false;
        if (!self->m_running)
            return;
        if (error) {
            emit self->reopenFailed(error);
            return;
        }
        self->m_lost = false;
        self->m_reopenTimer.stop();
        emit self->portBack();
        // Back on the grid from now.
        self->m_clock.start();
        self->m_slot = 0;
        self->m_pollTimer.start(0);
    });
}

} // namespace mv61q::client
