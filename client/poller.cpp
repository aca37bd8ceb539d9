/*
 * Reads a list of stations again and again at the points of a time grid and tells each result as a
 * row. Step starts a poll when its grid point has come; PollStation then reads the stations one
 * after another, each answer going through Take and Count before the next read, and EndOfPoll
 * picks the next point. A lost port stops the poll, and Step then counts lost polls and tries to
 * reopen until OnReopened starts a new grid. m_poll numbers the poll under way, so that answers to
 * an ended one are ignored. Signal handlers may stop the poller, so its state is checked again
 * after signals.
 */
#include "poller.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace mv61q::client {

namespace {

// Stands for no time to wait for; as the largest value it loses in every min.
constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();

bool Lists(const std::vector<Item>& items, Item item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

} // namespace

// The client is held by reference and must outlive the poller. A negative interval becomes 0,
// which means polls back to back without a grid.
Poller::Poller(ModuleClient& client, std::vector<std::uint8_t> stations, milliseconds interval,
               std::optional<long long> polls, QObject* parent)
    : QObject(parent), m_client(client), m_interval(std::max(interval, milliseconds{0})), m_pollsWanted(polls),
      m_clock([this] { return m_steady.elapsed(); }) {
    for (std::uint8_t address : stations)
        m_stations.emplace_back().address = address;
    m_steady.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Poller::Step);
    connect(&m_client.transport(), &Transport::lost, this, &Poller::OnLost);
}

void Poller::SetItems(std::vector<Item> everyPoll, std::vector<Item> withId) {
    m_items = std::move(everyPoll);
    m_withId = std::move(withId);
}

void Poller::SetRefresh(milliseconds refresh) {
    m_refresh = refresh;
}

void Poller::SetOffline(int misses, milliseconds backoff) {
    // At least one miss: with 0, Due would treat a station as offline before it had missed
    // anything.
    m_offline = Offline{std::max(misses, 1), backoff};
}

void Poller::SetReopenBackoff(milliseconds longest) {
    m_longestReopenWait = std::max(longest, ReopenInterval);
}

// Belongs before Start, which takes the grid's beginning from the clock. From then on Schedule
// sets no timer, and the caller has to call Step.
void Poller::SetStepped(Clock clock) {
    m_stepped = true;
    m_clock = std::move(clock);
}

void Poller::Start() {
    m_running = true;
    const std::int64_t now = m_clock();
    m_gridStart = now;
    m_slot = 0;
    // With no polls wanted, finished is told before Start returns.
    if (m_pollsWanted && *m_pollsWanted <= 0)
        return Stop();
    if (!m_client.transport().IsOpen()) {
        // As after a loss, until it opens: the grid begins once it is open.
        m_lost = true;
        m_lostError = MakeError(ErrorKind::CannotOpen, QStringLiteral("the port is not open yet"));
        // The present point is passed over: the first lost poll is counted one interval from now.
        m_slot = NextSlot(now + 1);
        TryReopen(false);
    }
    Schedule();
}

void Poller::Stop() {
    if (!m_running)
        return;
    m_running = m_polling = false;
    // Makes the answer to a read still under way stale, so that it gives no row after finished.
    ++m_poll;
    m_timer.stop();
    emit finished();
}

// Reckoned from the start and not from the last poll, so that delays do not add up: start 500,
// interval 1000 and slot 3 give 3500.
std::int64_t Poller::GridPoint(long long slot) const {
    return m_gridStart + slot * m_interval.count();
}

long long Poller::NextSlot(std::int64_t now) const {
    const std::int64_t since = std::max<std::int64_t>(now - m_gridStart, 0);
    const long long interval = m_interval.count();
    // Rounds up: with start 0 and interval 1000, 2000 gives slot 2 and 2001 gives slot 3. Callers
    // that need a point strictly later pass now + 1. Without an interval the slot stays as it is.
    return interval == 0 ? m_slot : since / interval + (since % interval == 0 ? 0 : 1);
}

bool Poller::Due(const Station& station, std::int64_t now) const {
    // Without offline handling every station is due in every poll; with it, one that reached the
    // limit of misses waits for its retryAt.
    return !m_offline || station.misses < m_offline->misses || now >= station.retryAt;
}

void Poller::Step() {
    if (!m_running)
        return;
    const std::int64_t now = m_clock();
    if (m_lost) {
        if (m_interval.count() > 0 && GridPoint(m_slot) <= now) {
            m_slot = NextSlot(now + 1); // one lost poll, however many grid points passed since the last step
            LostGridPoint(now);
            if (!m_running || !m_lost)
                return;
        }
        if (!m_reopening && now >= m_nextReopen)
            TryReopen(true);
    } else if (!m_polling && GridPoint(m_slot) <= now) {
        return Poll();
    }
    Schedule();
}

void Poller::Schedule() {
    // No timer runs during a poll; EndOfPoll or OnLost schedules again.
    if (m_stepped || !m_running || m_polling)
        return m_timer.stop();
    std::int64_t due = GridPoint(m_slot);
    if (m_lost) {
        due = std::min(m_interval.count() > 0 ? due : Never, m_reopening ? Never : m_nextReopen);
        if (due == Never)
            return m_timer.stop(); // the reopening under way says how it went
    } else if (m_offline && m_interval.count() == 0) {
        // No grid to wait for: wait for the first station due, rather than polling nobody in a loop.
        std::int64_t first = Never;
        for (const Station& station : m_stations)
            first = std::min(first, Due(station, due) ? due : station.retryAt);
        due = std::max(due, first);
    }
    // A time already past gives 0. One too far off for the timer is cut to the largest int; Step
    // then finds nothing due and schedules again.
    const std::int64_t wait = std::clamp<std::int64_t>(due - m_clock(), 0, std::numeric_limits<int>::max());
    m_timer.start(static_cast<int>(wait));
}

void Poller::Poll() {
    m_polling = true;
    m_timer.stop();
    ++m_poll;
    const std::int64_t now = m_clock();
    // The round is fixed here: a station whose backoff ends during the poll waits for the next
    // one. An empty round ends at once and still counts as a poll.
    m_round.clear();
    for (std::size_t i = 0; i < m_stations.size(); ++i)
        if (Due(m_stations[i], now))
            m_round.push_back(i);
    PollStation(0);
}

std::vector<Item> Poller::ItemsOf(const Station& station, bool& withId) const {
    const bool refreshDue =
        m_refresh && station.withIdReadAt && m_clock() - *station.withIdReadAt >= m_refresh->count();
    withId = m_identities.NeedsId(station.address) || refreshDue;
    std::vector<Item> items = m_items;
    if (withId) {
        items.insert(items.end(), m_withId.begin(), m_withId.end());
        // The ID is asked for even if the caller did not list it, for the check in Take.
        items.push_back(Item::Id);
    }
    return items;
}

void Poller::PollStation(std::size_t index) {
    if (index == m_round.size())
        return EndOfPoll();
    const std::size_t station = m_round[index];
    bool withId = false;
    const std::vector<Item> items = ItemsOf(m_stations[station], withId);
    const QPointer<Poller> self(this);
    const unsigned poll = m_poll;
    QElapsedTimer took;
    took.start();
    m_client.Read(m_stations[station].address, items, [self, poll, station, index, withId, took](Result<ModuleReading> reading) {
        // Stop, OnLost and the next Poll each change m_poll, so an answer that comes after them is
        // dropped.
        if (!self || !self->m_running || poll != self->m_poll)
            return;
        // A lost port is not a miss of this station: no row, no count.
        if (!reading.ok() && reading.error.kind == ErrorKind::PortLost)
            return self->OnLost(reading.error);
        // The time runs from the call of Read to its callback, so retries are included.
        self->Take(station, std::move(reading), withId, std::chrono::microseconds{took.nsecsElapsed() / 1000});
        if (self && self->m_running && poll == self->m_poll)
            self->PollStation(index + 1);
    });
}

void Poller::Take(std::size_t index, Result<ModuleReading> reading, bool withId, std::chrono::microseconds took) {
    const QPointer<Poller> self(this);
    const std::uint8_t address = m_stations[index].address;
    // After a failed read another module may answer at this address, so what was known of it no
    // longer holds.
    if (!reading.ok())
        m_identities.Forget(address);
    else {
        if (withId)
            m_stations[index].withIdReadAt = m_clock();
        if (reading->id) {
            const auto check = m_identities.Take(address, *reading->id);
            if (check.changed)
                emit moduleChanged(address, check.expected, check.now);
            if (!self)
                return;
            if (!Lists(m_items, Item::Id) && !Lists(m_withId, Item::Id))
                reading.value->id.reset(); // rows carry what was asked for, whether the ID was read or not
        }
    }
    // Both are worked out before the row takes the reading by move.
    const bool answered = reading.ok();
    const bool other = answered && m_identities.Other(address);
    emit row(PollRow{QDateTime::currentDateTime(), address, std::move(reading), other, took});
    if (self)
        Count(m_stations[index], answered);
}

bool Poller::Count(Station& station, bool answered) {
    const QPointer<Poller> self(this);
    if (answered) {
        station.misses = 0;
        if (m_offline && station.online != true) {
            station.online = true;
            emit availabilityChanged(station.address, true);
        }
    } else {
        ++station.misses;
        if (m_offline && station.misses >= m_offline->misses) {
            // Every further miss puts the retry off again: with a backoff of 30000, a miss at
            // 10000 that reaches the limit gives 40000, and another at 40000 gives 70000.
            station.retryAt = m_clock() + m_offline->backoff.count();
            if (station.online != false) {
                station.online = false;
                emit availabilityChanged(station.address, false);
            }
        }
    }
    // False tells the caller to touch neither the station nor the poller again.
    return self && m_running;
}

void Poller::LostGridPoint(std::int64_t now) {
    const QPointer<Poller> self(this);
    emit lostPoll();
    if (!self || !m_running || !m_lost || !m_offline)
        return;
    // The port away is a missed poll of every station due now.
    for (Station& station : m_stations) {
        if (!Due(station, now))
            continue;
        emit row(PollRow{QDateTime::currentDateTime(), station.address, Result<ModuleReading>::Fail(m_lostError)});
        if (!self || !m_running || !m_lost)
            return;
        // Count is asked first, so that m_lost is not read once the poller is gone.
        if (!Count(station, false) || !m_lost)
            return;
    }
}

void Poller::EndOfPoll() {
    m_polling = false;
    // Only polls that ran to their end count towards the number wanted; lost ones do not.
    ++m_polls;
    emit pollDone();
    if (!m_running)
        return;
    if (m_pollsWanted && m_polls >= *m_pollsWanted)
        return Stop();
    // The next grid point, unless the poll ran past it: then the first one that has not passed yet.
    ++m_slot;
    const std::int64_t now = m_clock();
    // With interval 1000, a poll of slot 1 that ends at 3500 goes on at slot 4 and tells 2 missed,
    // the points 2000 and 3000. A point exactly now is not missed.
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
    // One loss can arrive twice, by the transport's signal and as the error of the read under way;
    // the second is passed over.
    if (!m_running || m_lost)
        return;
    m_lost = true;
    m_awayTold = true;
    m_lostError = error;
    m_polling = false;
    ++m_poll;
    m_identities.ForgetAll();
    const std::int64_t now = m_clock();
    m_slot = NextSlot(now + 1);
    m_nextReopen = now + ReopenInterval.count();
    emit portLost(error);
    Schedule();
}

void Poller::TryReopen(bool lookFirst) {
    // Set before the look, so that a device not yet back is looked for again after the interval
    // and not in a tight loop.
    m_nextReopen = m_clock() + ReopenInterval.count();
    if (lookFirst && !m_client.transport().MayBeBack())
        return;
    m_reopening = true;
    const QPointer<Poller> self(this);
    m_client.transport().Open([self](ClientError error) {
        if (self)
            self->OnReopened(error);
    });
}

void Poller::OnReopened(const ClientError& error) {
    m_reopening = false;
    if (!m_running || !m_lost)
        return;
    const QPointer<Poller> self(this);
    if (error) {
        m_lostError = error;
        m_awayTold = true;
        // Uses the present wait, then doubles it up to the longest: from 4 s with a longest of 10
        // s, the waits are 4, 8 and 10 s.
        m_nextReopen = m_clock() + m_reopenWait.count();
        m_reopenWait = std::min(m_reopenWait * 2, m_longestReopenWait);
        emit reopenFailed(error);
        if (self)
            Schedule();
        return;
    }
    m_lost = false;
    m_reopenWait = ReopenInterval;
    // On the grid from now, every station at once: the polls they missed were the port's.
    m_gridStart = m_clock();
    m_slot = 0;
    for (Station& station : m_stations)
        station.retryAt = 0;
    // Told only if the absence was told, by portLost or reopenFailed; a first opening that
    // succeeds at once gives no portBack.
    if (std::exchange(m_awayTold, false))
        emit portBack();
    if (self)
        Schedule();
}

} // namespace mv61q::client
