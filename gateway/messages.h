#pragma once

// What the gateway publishes over MQTT, as topics and payloads: the gateway's status, each module's
// state (one JSON object per poll) and availability, and the Home Assistant discovery documents that
// describe each module as a device with one temperature sensor per channel and one for the module.

#include "config.h"
#include "station_poll.h"

#include <QByteArray>
#include <QJsonObject>

#include <string>
#include <vector>

namespace mv61q::gateway {

struct Message {
    std::string topic;
    QByteArray payload; // empty with retain: removes a retained message
    bool retain = false;
};

class Topics {
public:
    Topics(const MqttConfig& mqtt, std::string gateway);

    // PREFIX/GATEWAY/status: online, offline (the last will).
    std::string Status() const;
    std::string State(const std::string& line, std::uint8_t station) const;
    std::string Availability(const std::string& line, std::uint8_t station) const;
    // PREFIX/GATEWAY/+/+/availability: every module's availability, to find those no longer configured.
    std::string AllAvailability() const;
    // The line and station of an availability topic; nothing for another topic.
    std::optional<std::pair<std::string, std::uint8_t>> StationOfAvailability(const std::string& topic) const;
    // The unique ids of a module's sensors (channels 1..8, then the module temperature) and their
    // discovery topics, in that order.
    std::vector<std::string> SensorIds(const std::string& line, std::uint8_t station) const;
    std::vector<std::string> Discovery(const std::string& line, std::uint8_t station) const;
    std::string GatewayDiscovery() const;

    const std::string& gateway() const { return m_gateway; }

private:
    std::string m_base; // PREFIX/GATEWAY
    std::string m_discoveryPrefix;
    std::string m_gateway;
};

// ISO 8601 with milliseconds and the UTC offset: 2024-05-06T10:15:00.123+02:00 (the time of the CSV
// poll rows, poll_row.h).
QString IsoTime(const QDateTime& time);

// The state of one good poll: time, id, temperatures (null for an open channel), module_temperature,
// types (letters), offsets (°C).
QByteArray StatePayload(const StationPoll& poll);

// The discovery documents of a module (same order as Topics::Discovery), and the gateway's own.
std::vector<QByteArray> DiscoveryPayloads(const Topics& topics, const std::string& line, std::uint8_t station,
                                          const Identity& identity);
QByteArray GatewayDiscoveryPayload(const Topics& topics);

} // namespace mv61q::gateway
