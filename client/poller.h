#pragma once

// Polling the temperatures of one or several stations at a fixed interval, for hours: each poll reads
// every station's eight channels and module temperature and reports one row per station as it comes.
// When the port goes away the gap is reported, the poller looks every second whether the device is
// back (never in a loop), opens it again and goes on. Polls keep to the interval's grid (start + n ×
// interval) rather than drifting; a poll that runs late starts the next one at once.
//
// A station's first poll, and its first after a gap (the port lost, the station silent), also reads its
// module ID: when another module than at the start answers, its rows say so (otherModule) and
// moduleChanged tells it once, and again when the first module is back.

#include "module_client.h"
#include "station_identity.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>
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
    static constexpr milliseconds ReopenInterval{1000};

    // The client's transport must be open when Start is called.
    Poller(ModuleClient& client, std::vector<std::uint8_t> stations, milliseconds interval,
           std::optional<long long> polls = std::nullopt, QObject* parent = nullptr);

    void Start();
    void Stop();
    long long PollsDone() const { return m_polls; }

signals:
    void row(const mv61q::client::PollRow& row);
    // The port went away: no rows until portBack.
    void portLost(const mv61q::client::ClientError& error);
    void portBack();
    // An attempt to open the port again failed while the device is there (busy, say).
    void reopenFailed(const mv61q::client::ClientError& error);
    // The station answers with another module ID than its first answer (`id` != `expectedId`), or with
    // the first one again (`id` == `expectedId`).
    void moduleChanged(std::uint8_t station, std::uint16_t expectedId, std::uint16_t id);
    // The number of polls asked for is done, or Stop was called.
    void finished();

private:
    void Poll();
    void PollStation(std::size_t index);
    void EndOfPoll();
    void OnLost(const ClientError& error);
    void TryReopen();

    ModuleClient& m_client;
    std::vector<std::uint8_t> m_stations;
    milliseconds m_interval;
    std::optional<long long> m_pollsWanted;
    long long m_polls = 0;
    QTimer m_pollTimer;
    QTimer m_reopenTimer;
    QElapsedTimer m_clock;
    StationIdentities m_identities;
    long long m_slot = 0; // index of the current poll on the interval's grid
    bool m_running = false;
    bool m_lost = false;
    bool m_reopening = false;
};

} // namespace mv61q::client
