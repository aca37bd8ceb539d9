#pragma once

// The service: the lines of the configuration polled side by side, each poll turned into an MQTT
// state message and Prometheus samples, each station's availability and Home Assistant discovery kept
// on the broker. A new configuration (SIGHUP) is applied without a restart: lines whose settings did not
// change go on polling untouched, the stations removed lose their retained messages and series.

#include "config.h"
#include "line_poller.h"
#include "messages.h"

#include <QObject>

#include <map>
#include <memory>

namespace prometheus {
class Exposer;
}

namespace mv61q::gateway {

class Metrics;
class MqttLink;

// One line on standard error (journald takes it as one event).
void LogLine(const QString& text);

class Gateway : public QObject {
    Q_OBJECT

public:
    explicit Gateway(QObject* parent = nullptr);
    ~Gateway() override;

    // Starts everything in the configuration; false with the reason, and nothing started.
    bool Start(const Config& config, QString& error);
    // Applies a new configuration; false with the reason, and the running one kept whole.
    bool Apply(const Config& config, QString& error);
    // The clean stop: every station and the gateway published offline, the broker left.
    void Stop();

private:
    using StationKey = std::pair<std::string, std::uint8_t>;
    struct Outputs; // what a configuration publishes to: exposer, metrics, MQTT

    bool MakeOutputs(const Config& config, const Outputs* running, Outputs& made, QString& error);
    void ServeDue(const Config& config);
    void Connect(LinePoller& line);
    void ConnectLink();
    void OnPolled(const StationPoll& poll);
    void OnAvailability(const std::string& line, std::uint8_t station, bool online);
    void OnIdentified(const std::string& line, std::uint8_t station, const Identity& identity);
    void OnBrokerConnected();
    void OnBrokerMessage(const std::string& topic, const QByteArray& payload, bool retained);
    void OnBufferChanged();
    void PublishDiscovery(const StationKey& key, const Identity& identity);
    // The retained messages that remove a station from the broker (discovery, availability).
    std::vector<Message> Removal(const StationKey& key) const;
    bool Configured(const StationKey& key) const;
    std::vector<Message> OfflineMessages() const;

    Config m_config;
    std::unique_ptr<Outputs> m_outputs;
    std::vector<std::unique_ptr<LinePoller>> m_lines;
    std::map<StationKey, bool> m_online;
    std::map<StationKey, Identity> m_identity;
    std::uint64_t m_droppedSeen = 0;
};

} // namespace mv61q::gateway
