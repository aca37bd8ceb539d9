#pragma once

// The live monitor's work without its widgets: it opens the port, polls every station through the
// client's poller on the interval's grid (temperatures and module temperature; the thermocouple types
// once per station for the health hints), and feeds each answer to the trend store, the live table,
// the health checks and the CSV log. A poll that runs past the next grid point skips the grid points it
// overran, and the session says how many (missedPolls). When the port goes away the session says so,
// keeps what it has, records each poll missed while it is away as a gap, and opens the port again once
// the device is back (the device the port named at the start, never another one that took its number).
// A station's first answer, and its first after a gap, also reads its module ID: when another module
// than at the start answers, the session says so and its polls are marked as another module's (in the
// log's status column too) until the first module answers again.
//
// Listen-only, the session sends nothing: it opens the port for reading only and takes what another
// master's polls of the stations carried (temperatures, refusals, polls without an answer) as its rows;
// the interval paces the refresh, and a port that goes away is opened again (the same device) at a
// later tick.
//
// Polls and ticks run on timers, or only when the caller calls Tick (SetTimerDriven false: the poller is
// stepped on the session's clock), and times come from an injectable clock, so tests drive polls
// without waiting on the wall clock.

#include "bus_decoder.h"
#include "csv_log.h"
#include "health.h"
#include "live_table.h"
#include "line_codes.h"
#include "sniffed_rows.h"
#include "trend_store.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace mv61q::client {
class LineListener;
class ModuleClient;
class Poller;
struct ClientError;
struct PollRow;
}

namespace mv61q::livemonitor {

struct SessionSettings {
    QString port; // "COM3", a device path or a network endpoint
    LineCodes line;
    std::vector<std::uint8_t> stations;
    int intervalMs = 1000;
    // Hear what another master (a PLC) reads of the stations instead of polling them: nothing is sent,
    // and the table, trend and log show what the sniffer decodes. The interval then paces the refresh.
    bool listenOnly = false;
};

class MonitorSession : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::int64_t()>; // milliseconds since 1970 UTC

    explicit MonitorSession(QObject* parent = nullptr);
    ~MonitorSession() override;

    // Both before Start. Timer-driven, the polls keep to a steady clock (a change of the wall clock moves
    // no poll); stepped, they keep to this clock too.
    void SetClock(Clock clock) { m_now = std::move(clock); }
    void SetTimerDriven(bool timerDriven) { m_timerDriven = timerDriven; }

    // Opens the port (asynchronously: started() or failed() follow) and clears what an earlier run kept.
    void Start(const SessionSettings& settings);
    void Stop();
    bool Running() const { return m_running; }
    bool Polling() const;
    bool PortLost() const { return m_lost; }
    bool ListenOnly() const { return m_running && m_settings.listenOnly; }
    const SessionSettings& Settings() const { return m_settings; }

    // Not timer-driven: does what is due at the clock's time (a poll of every station whose grid point
    // has begun, or a gap and a look for the device while the port is away).
    void Tick();

    // Takes one station's poll into the trend, the table, the health checks and the log (the polls'
    // own path; also for replaying recorded polls).
    void Add(const monitor::PollSample& sample);

    const monitor::TrendStore& Trend() const { return m_trend; }
    const monitor::LiveTable& Table() const { return m_table; }
    std::vector<calibration::HealthHint> Hints(int station, int channel) const;
    // Whether the station answers with another module than at the start.
    bool OtherModule(int station) const;
    std::int64_t Now() const { return m_now(); }

    // The CSV log: started at once (a path that cannot be written is refused with its reason).
    bool StartLog(const monitor::CsvLog::Options& options, QString* error);
    void StopLog();
    const monitor::CsvLog& Log() const { return m_log; }

signals:
    void started();
    void failed(const QString& message);   // the port could not be opened; the session stopped
    void stopped();
    void polled(int station);              // a station's poll ended, answered or not
    void pollDone();                       // every station of one poll
    void portLost(const QString& message); // no polls until portBack
    void portBack();
    // The station answers with another module ID than at the start (`id` != `expectedId`), or with the
    // first module again (`id` == `expectedId`).
    void moduleChanged(int station, std::uint16_t expectedId, std::uint16_t id);
    void logFailed(const QString& message); // the log stopped; polling goes on
    // A poll ran past the next poll's time: `polls` polls were left out to keep to the interval.
    void missedPolls(long long polls);

private:
    void StartPolling();
    void OnRow(const client::PollRow& row);
    void RecordGap();
    void Record(std::uint8_t station, monitor::PollStatus status, const std::array<std::int16_t, 9>& raw = {});
    void OnLost(const QString& message);
    void Reset();
    void StartListening(const QString& devicePath);
    void OnHeard(const std::vector<BusEvent>& events);
    void ListenAgain();

    Clock m_now;
    bool m_timerDriven = true;
    QTimer m_timer;
    SessionSettings m_settings;
    std::unique_ptr<client::ModuleClient> m_client;
    std::unique_ptr<client::Poller> m_poller;
    std::unique_ptr<client::LineListener> m_listener; // listen-only: instead of m_client
    client::SniffedRows m_heardRows;
    bool m_heardNew = false; // something heard since the last refresh
    bool m_running = false;
    bool m_opening = false;
    bool m_lost = false;
    unsigned m_generation = 0; // callbacks of an earlier run are ignored

    monitor::TrendStore m_trend;
    monitor::LiveTable m_table;
    monitor::CsvLog m_log;
    std::map<int, calibration::HealthMonitor> m_health;
    std::map<int, std::array<std::optional<std::uint16_t>, 8>> m_types;
    std::set<int> m_otherModules; // stations whose last answer came from another module
};

} // namespace mv61q::livemonitor
