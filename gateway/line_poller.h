#pragma once

// The polls of one line, through the module client's poller: one request at a time, every station on
// the line's interval. A station that does not answer costs one time-out per poll; after three missed
// polls in a row it is offline and is tried only every `backoff` until it answers, so that a dead
// station never takes its neighbours' time. A station's ID, types and offsets are read at its first
// poll, again whenever it comes back, and every `refresh` (a technician may change them). When the port
// goes away every station misses its polls ("port lost") until the port is back; the poller opens it
// again, looking every second whether it can, and waits longer after each attempt that fails (never a
// loop). This turns the poller's rows into what the gateway publishes.

#include "config.h"
#include "module_client.h"
#include "poller.h"
#include "station_poll.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>

namespace mv61q::gateway {

class LinePoller : public QObject {
    Q_OBJECT

public:
    static constexpr int MissesUntilOffline = 3;
    static constexpr milliseconds ReopenMaxWait{30000};

    explicit LinePoller(LineConfig config, QObject* parent = nullptr);
    ~LinePoller() override;

    const LineConfig& config() const { return m_config; }
    // Opens the port and begins polling; a port that cannot be opened now is tried again.
    void Start();

signals:
    // Every poll of every station, good or missed.
    void polled(const mv61q::gateway::StationPoll& poll);
    // The station is online after a good read, or offline after MissesUntilOffline missed polls.
    void availabilityChanged(std::uint8_t station, bool online);
    // The module's ID, types or offsets were read for the first time or differ from before.
    void identified(std::uint8_t station, const mv61q::gateway::Identity& identity);
    // The port: lost or could not be opened (the reason), and back.
    void portDown(const QString& reason);
    void portUp();
    // A poll of every station took longer than the interval: `polls` polls were left out (the first
    // time, a note says so too).
    void skipped(long long polls);
    // Something worth one line of the log.
    void note(const QString& text);

private:
    struct Station {
        std::optional<Identity> identity;
        bool wasOffline = false;
        QString lastFailure;
    };

    void OnRow(const client::PollRow& row);
    void OnAvailability(std::uint8_t address, bool online);
    void OnMissed(long long polls);
    void PortDown(const client::ClientError& error);
    void PortUp();

    LineConfig m_config;
    std::unique_ptr<client::ModuleClient> m_client;
    std::unique_ptr<client::Poller> m_poller;
    std::map<std::uint8_t, Station> m_stations;
    QString m_downReason;
    bool m_skipTold = false;
};

} // namespace mv61q::gateway
