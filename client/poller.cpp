/*
 * Reads a list of stations again and again at fixed points in time and emits a row for each
 * result. Step() is the heart: it starts a due poll or, while the port is lost, counts lost polls
 * and tries to reopen, and Schedule() sets the timer for the next step. A poll asks the stations
 * one after the other, each read starting the next from its callback, until EndOfPoll() picks the
 * next grid point. Signal handlers may stop the poller, so its state is checked again after
 * emitting. m_poll numbers the polls, so that callbacks of an abandoned one are recognised.
 */
#include "poller.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace mv61q::client {

Poller::Poller(ModuleClient& client, std::vector<std::uint8_t> stations, milliseconds interval,
               std::optional<long long> polls, QObject* parent)
    : QObject(parent), m_client(client), m_stations(std::move(stations)), m_interval(std::max(interval, milliseconds{0})),
      m_pollsWanted(polls), m_clock([this] { return m_steady.elapsed(); }) {
    m_steady.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Poller::Step);
    connect(&m_client.transport(), &Transport::lost, this, &Poller::OnLost);
}

void Poller::SetItems(std::vector<Item> everyPoll, std::vector<Item> once) {
    m_items = std::move(everyPoll);
    m_onceItems = std::move(once);
}

// With stepping on, Schedule() never starts the timer, so Step() has to be called from outside.
// Call this before Start(), which takes the start of the grid from the clock.
void Poller::SetStepped(Clock clock) {
    m_stepped = true;
    m_clock = std::move(clock);
}

void Poller::Start() {
    // Set even when no polls are wanted, because Stop() emits finished() only for a running
    // poller.
    m_running = true;
    m_gridStart = m_clock();
    m_slot = 0;
    if (m_pollsWanted && *m_pollsWanted <= 0)
        return Stop();
    Schedule();
}

void Poller::Stop() {
    if (!m_running)
        return;
    m_running = m_polling = false;
    // Makes the callback of a read still under way out of date, so its result is ignored.
    ++m_poll;
    m_timer.stop();
    emit finished();
}

// Counted from the start rather than from the last poll, so small delays do not add up: start 200,
// interval 1000 and slot 3 give 3200.
std::int64_t Poller::GridPoint(long long slot) const {
    return m_gridStart + slot * m_interval.count();
}

// Rounds up to the first grid point not before `now`: with start 0 and interval 1000, 2000 gives
// slot 2 and 2001 gives slot 3. Callers pass now + 1 to get a point strictly later. An interval of
// 0 has no grid, and the early answer avoids dividing by it.
long long Poller::NextSlot(std::int64_t now) const {
    const std::int64_t since = std::max<std::int64_t>(now - m_gridStart, 0);
    const long long interval = m_interval.count();
    return interval == 0 ? m_slot : since / interval + (since % interval == 0 ? 0 : 1);
}

void Poller::Step() {
    if (!m_running)
        return;
    const std::int64_t now = m_clock();
    if (m_lost) {
        if (m_interval.count() > 0 && GridPoint(m_slot) <= now) {
            m_slot = NextSlot(now + 1); // one lost poll, however many grid points passed since the last step
            emit lostPoll();
            if (!m_running || !m_lost)
                return;
        }
        if (!m_reopening && now >= m_nextReopen) {
            // Moved on before the attempt, so that one which MayBeBack() turns down also waits the
            // full interval.
            m_nextReopen = now + ReopenInterval.count();
            TryReopen();
        }
    } else if (!m_polling && GridPoint(m_slot) <= now) {
        return Poll();
    }
    Schedule();
}

void Poller::Schedule() {
    if (m_stepped || !m_running || m_polling)
        return m_timer.stop();
    std::int64_t due = GridPoint(m_slot);
    if (m_lost) {
        const std::int64_t never = std::numeric_limits<std::int64_t>::max();
        // Without an interval there are no lost polls to count, and during a reopening no new
        // attempt is due; with both, nothing is left to wake up for.
        due = std::min(m_interval.count() > 0 ? due : never, m_reopening ? never : m_nextReopen);
        if (due == never)
            return m_timer.stop(); // the reopening under way says how it went
    }
    // An overdue point gives 0, and a distant one is cut to what the timer's int can hold; Step()
    // then finds nothing due and schedules again.
    const std::int64_t wait = std::clamp<std::int64_t>(due - m_clock(), 0, std::numeric_limits<int>::max());
    m_timer.start(static_cast<int>(wait));
}

void Poller::Poll() {
    m_polling = true;
    m_timer.stop();
    ++m_poll;
    PollStation(0);
}

void Poller::PollStation(std::size_t index) {
    if (index == m_stations.size())
        return EndOfPoll();
    const std::uint8_t station = m_stations[index];
    std::vector<Item> items = m_items;
    // A station counts as read only after a success, so one that was silent is asked for the
    // one-time items again in the next poll.
    if (!m_onceRead.contains(station))
        items.insert(items.end(), m_onceItems.begin(), m_onceItems.end());
    if (m_identities.NeedsId(station))
        items.push_back(Item::Id);
    const QPointer<Poller> self(this);
    const unsigned poll = m_poll;
    m_client.Read(station, items, [self, poll, station, index](Result<ModuleReading> reading) {
        if (!self || !self->m_running || poll != self->m_poll)
            return;
        // A lost port concerns every station, so the poll ends here without a row for this one.
        if (!reading.ok() && reading.error.kind == ErrorKind::PortLost)
            return self->OnLost(reading.error);
        self->Take(station, std::move(reading));
        if (self && self->m_running && poll == self->m_poll)
            self->PollStation(index + 1);
    });
}

void Poller::Take(std::uint8_t station, Result<ModuleReading> reading) {
    if (!reading.ok())
        m_identities.Forget(station);
    else {
        m_onceRead.insert(station);
        if (reading->id) {
            const auto check = m_identities.Take(station, *reading->id);
            if (check.changed)
                emit moduleChanged(station, check.expected, check.now);
            reading.value->id.reset(); // rows carry what was asked for, whether the ID was read or not
        }
    }
    const bool other = reading.ok() && m_identities.Other(station);
    emit row(PollRow{QDateTime::currentDateTime(), station, std::move(reading), other});
}

void Poller::EndOfPoll() {
    m_polling = false;
    // Only polls that reach the end count towards the number wanted; those lost with the port do
    // not.
    ++m_polls;
    emit pollDone();
    if (!m_running)
        return;
    if (m_pollsWanted && m_polls >= *m_pollsWanted)
        return Stop();
    // The next grid point, unless the poll ran past it: then the first one that has not passed yet.
    ++m_slot;
    const std::int64_t now = m_clock();
    // With start 0 and interval 1000, a poll from slot 1 that ends at 3200 has passed 2000 and
    // 3000: slot 4 is next and two are reported missed. Ending exactly on 2000 misses nothing.
    if (m_interval.count() > 0 && GridPoint(m_slot) < now) {
        const long long next = NextSlot(now);
        const long long skipped = next - m_slot;
        m_slot = next;
        emit missed(skipped);
        if (!m_running)
            return;
    }
    Schedule();
}

void Poller::OnLost(const ClientError& error) {
    // One loss can arrive twice, through the transport's signal and as the error of the read under
    // way; the second is ignored.
    if (!m_running || m_lost)
        return;
    m_lost = true;
    m_polling = false;
    ++m_poll;
    m_identities.ForgetAll();
    const std::int64_t now = m_clock();
    m_slot = NextSlot(now + 1);
    m_nextReopen = now + ReopenInterval.count();
    emit portLost(error);
    Schedule();
}

void Poller::TryReopen() {
    if (!m_client.transport().MayBeBack())
        return;
    m_reopening = true;
    const QPointer<Poller> self(this);
    m_client.transport().Open([self](ClientError error) {
        if (!self)
            return;
        self->m_reopening = false;
        if (!self->m_running || !self->m_lost)
            return;
        if (error) {
            emit self->reopenFailed(error);
            return self->Schedule();
        }
        self->m_lost = false;
        emit self->portBack();
        // Back on the grid from now.
        self->m_gridStart = self->m_clock();
        self->m_slot = 0;
        self->Schedule();
    });
}

} // namespace mv61q::client
