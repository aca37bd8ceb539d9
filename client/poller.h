#pragma once

// Polling the temperatures of one or several stations at a fixed interval, for hours: each poll reads
// every station's eight channels and module temperature and reports one row per station as it comes.
// Polls keep to the interval's grid (start + n × interval) rather than drifting. A poll that runs past
// the next grid point (a silent station's time-outs, a slow line) skips the grid points it overran and
// says so (missed); the next poll starts at the first grid point not yet begun.
//
// When the port goes away the gap is reported, each grid point while it is away is told (lostPoll:
// the live monitor draws it as a gap), and every second the poller looks whether the device is back
// (never in a loop), opens it again and goes on, on a grid that starts again from then.
//
// A station's first poll, and its first after a gap (the port lost, the station silent), also reads its
// module ID: when another module than at the start answers, its rows say so (otherModule) and
// moduleChanged tells it once, and again when the first module is back.
//
// The poller runs on its own timers and steady clock, or stepped: no timers, times from the caller's
// clock, and nothing happens but at Step, so that tests and benchmarks drive polls without waiting on
// the wall clock.

#include "module_client.h"
#include "station_identity.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace mv61q::client {

struct PollRow {
    QDateTime time; // when the answer came (local time with its UTC offset)
    std::uint8_t station = 0;
    Result<ModuleReading> reading; // temperatures and module temperature, or why not
    bool otherModule = false;      // answered by another module than the station's first answer
};

class Poller : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::int64_t()>; // milliseconds from any fixed origin
    static constexpr milliseconds ReopenInterval{1000};

    // The client's transport must be open when Start is called.
    Poller(ModuleClient& client, std::vector<std::uint8_t> stations, milliseconds interval,
           std::optional<long long> polls = std::nullopt, QObject* parent = nullptr);

    // What a poll reads of each station (by default its temperatures and module temperature), and what it
    // reads besides until the station has answered it once (the live monitor's thermocouple types).
    // Rows carry what was read, except the module ID. Before Start.
    void SetItems(std::vector<Item> everyPoll, std::vector<Item> once = {});
    // No timers: times come from `clock`, and polls, lost polls and reopening happen only at Step.
    // Before Start.
    void SetStepped(Clock clock);

    void Start();
    void Stop();
    // Does what is due at the clock's time: a poll whose grid point has begun (none while one is under
    // way), a lost poll and a look for the device while the port is away.
    void Step();

    long long PollsDone() const { return m_polls; }
    bool Polling() const { return m_polling; }
    bool PortLost() const { return m_lost; }

signals:
    void row(const mv61q::client::PollRow& row);
    // Every station of one poll has its row.
    void pollDone();
    // A poll ran past the next grid point: `gridPoints` grid points were skipped without a poll.
    void missed(long long gridPoints);
    // The port went away: no rows until portBack.
    void portLost(const mv61q::client::ClientError& error);
    // A grid point passed while the port is away.
    void lostPoll();
    void portBack();
    // An attempt to open the port again failed while the device is there (busy, say).
    void reopenFailed(const mv61q::client::ClientError& error);
    // The station answers with another module ID than its first answer (`id` != `expectedId`), or with
    // the first one again (`id` == `expectedId`).
    void moduleChanged(std::uint8_t station, std::uint16_t expectedId, std::uint16_t id);
    // The number of polls asked for is done, or Stop was called.
    void finished();

private:
    std::int64_t GridPoint(long long slot) const;
    // The first grid point that has not begun at `now`.
    long long NextSlot(std::int64_t now) const;
    void Schedule();
    void Poll();
    void PollStation(std::size_t index);
    void Take(std::uint8_t station, Result<ModuleReading> reading);
    void EndOfPoll();
    void OnLost(const ClientError& error);
    void TryReopen();

    ModuleClient& m_client;
    std::vector<std::uint8_t> m_stations;
    milliseconds m_interval;
    std::optional<long long> m_pollsWanted;
    std::vector<Item> m_items{Item::Temperatures, Item::ModuleTemperature};
    std::vector<Item> m_onceItems;
    std::set<std::uint8_t> m_onceRead; // stations that answered the items read once
    QElapsedTimer m_steady;
    Clock m_clock;
    bool m_stepped = false;
    QTimer m_timer; // the next thing due: a grid point, or a look for the device
    StationIdentities m_identities;
    long long m_polls = 0;
    std::int64_t m_gridStart = 0;
    long long m_slot = 0;          // the grid point of the next poll
    std::int64_t m_nextReopen = 0; // while the port is away: when to look for the device next
    unsigned m_poll = 0;           // answers to a poll that was given up are ignored
    bool m_running = false;
    bool m_polling = false;
    bool m_lost = false;
    bool m_reopening = false;
};

} // namespace mv61q::client
