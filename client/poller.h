#pragma once

// Polling the temperatures of one or several stations at a fixed interval, for hours: each poll reads
// every station's eight channels and module temperature and reports one row per station as it comes.
// Polls keep to the interval's grid (start + n × interval) rather than drifting. A poll that runs past
// the next grid point (a silent station's time-outs, a slow line) skips the grid points it overran and
// says so (missed); the next poll starts at the first grid point not yet begun.
//
// When the port goes away the gap is reported, each grid point while it is away is told (lostPoll:
// the live monitor draws it as a gap), and every second the poller looks whether the device is back
// (never in a loop), opens it again and goes on, on a grid that starts again from then. A port that is
// not open at Start is opened first; one that cannot be opened is as one that went away.
//
// A station's first poll, and its first after a gap (the port lost, the station silent), also reads its
// module ID and what the caller reads with it: when another module than at the start answers, its rows
// say so (otherModule) and moduleChanged tells it once, and again when the first module is back.
//
// For a service polling a plant (the gateway) there are rules that are off by default: what is read
// with the ID is read again every so often (a technician may change a module), a station that stopped
// answering is tried only now and then so that it never takes its neighbours' time, and the attempts to
// open a port that fails to open come further apart.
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

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mv61q::client {

struct PollRow {
    QDateTime time; // when the answer came, or when the poll was given up (local time with its UTC offset)
    std::uint8_t station = 0;
    Result<ModuleReading> reading; // what was read (the ID only when the caller asked for it), or why not
    bool otherModule = false;      // answered by another module than the station's first answer
    std::chrono::microseconds duration{0}; // the station's requests, from the first sent to the last answer
};

class Poller : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::int64_t()>; // milliseconds from any fixed origin
    static constexpr milliseconds ReopenInterval{1000};

    Poller(ModuleClient& client, std::vector<std::uint8_t> stations, milliseconds interval,
           std::optional<long long> polls = std::nullopt, QObject* parent = nullptr);

    // What a poll reads of each station (by default its temperatures and module temperature), and what it
    // reads with the module ID (at the station's first poll and after a gap; the live monitor's
    // thermocouple types). Rows carry what was read; the ID only when it is listed here. Before Start.
    void SetItems(std::vector<Item> everyPoll, std::vector<Item> withId = {});
    // What is read with the ID is read again once `refresh` has passed since it last was. Before Start.
    void SetRefresh(milliseconds refresh);
    // A station that misses `misses` polls in a row is offline: from then on it is polled once every
    // `backoff` until it answers, and availabilityChanged tells it. A grid point passed while the port
    // is away counts as a missed poll of every station due then, and gives each a row that says so.
    // Before Start.
    void SetOffline(int misses, milliseconds backoff);
    // After an attempt to open the port fails, the next one waits twice as long as the last, up to
    // `longest` (by default each attempt comes a second after the last). Before Start.
    void SetReopenBackoff(milliseconds longest);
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
    // The port is open again after portLost or reopenFailed.
    void portBack();
    // An attempt to open the port failed (at Start, or again while the device is there: busy, say).
    void reopenFailed(const mv61q::client::ClientError& error);
    // The station answers with another module ID than its first answer (`id` != `expectedId`), or with
    // the first one again (`id` == `expectedId`).
    void moduleChanged(std::uint8_t station, std::uint16_t expectedId, std::uint16_t id);
    // With SetOffline: the station answers (its first answer, or its first after being offline), or it
    // is offline now.
    void availabilityChanged(std::uint8_t station, bool online);
    // The number of polls asked for is done, or Stop was called.
    void finished();

private:
    struct Station {
        std::uint8_t address = 0;
        int misses = 0; // polls missed in a row
        std::optional<bool> online; // with SetOffline: unknown until it answers or goes offline
        std::int64_t retryAt = 0;   // offline: not polled before this
        std::optional<std::int64_t> withIdReadAt;
    };
    struct Offline {
        int misses = 0;
        milliseconds backoff{0};
    };

    std::int64_t GridPoint(long long slot) const;
    // The first grid point that has not begun at `now`.
    long long NextSlot(std::int64_t now) const;
    bool Due(const Station& station, std::int64_t now) const;
    void Schedule();
    void Poll();
    void PollStation(std::size_t index);
    std::vector<Item> ItemsOf(const Station& station, bool& withId) const;
    void Take(std::size_t index, Result<ModuleReading> reading, bool withId, std::chrono::microseconds took);
    // Counts an answer or a miss; false when the poller was stopped or deleted by whoever was told.
    bool Count(Station& station, bool answered);
    void LostGridPoint(std::int64_t now);
    void EndOfPoll();
    void OnLost(const ClientError& error);
    void TryReopen(bool lookFirst);
    void OnReopened(const ClientError& error);

    ModuleClient& m_client;
    std::vector<Station> m_stations;
    std::vector<std::size_t> m_round; // the stations of the poll under way (offline ones only when due)
    milliseconds m_interval;
    std::optional<long long> m_pollsWanted;
    std::vector<Item> m_items{Item::Temperatures, Item::ModuleTemperature};
    std::vector<Item> m_withId;
    std::optional<milliseconds> m_refresh;
    std::optional<Offline> m_offline;
    milliseconds m_longestReopenWait = ReopenInterval;
    milliseconds m_reopenWait = ReopenInterval;
    QElapsedTimer m_steady;
    Clock m_clock;
    bool m_stepped = false;
    QTimer m_timer; // the next thing due: a grid point, or a look for the device
    StationIdentities m_identities;
    ClientError m_lostError; // why the port is away: the loss, or the last attempt to open it
    long long m_polls = 0;
    std::int64_t m_gridStart = 0;
    long long m_slot = 0;          // the grid point of the next poll
    std::int64_t m_nextReopen = 0; // while the port is away: when to look for the device next
    unsigned m_poll = 0;           // answers to a poll that was given up are ignored
    bool m_running = false;
    bool m_polling = false;
    bool m_lost = false;
    bool m_reopening = false;
    bool m_awayTold = false; // portLost or reopenFailed was emitted since the port was last open
};

} // namespace mv61q::client
