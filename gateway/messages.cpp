/*
 * Builds the MQTT topics and JSON payloads from a poll or a module's identity; nothing here sends
 * them or keeps state beyond the names given to Topics. The state payload and the discovery
 * documents belong together: the templates in the discovery documents name the keys and array
 * positions that the state payload writes, so a change to one needs the same change in the other.
 * Sensor ids, discovery topics and discovery documents are matched by position alone, channels
 * first and the module temperature last. A JSON null stands for a value that does not exist, and
 * the templates turn it into an unavailable sensor.
 */
#include "messages.h"

#include "poll_row.h"
#include "registers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace mv61q::gateway {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// An absent temperature becomes null, not a missing key or a number, because the availability
// template in DiscoveryPayloads tests for none.
QJsonValue Celsius(const Temperature& temperature) {
    const auto celsius = temperature.Celsius();
    return celsius ? QJsonValue(*celsius) : QJsonValue(QJsonValue::Null);
}

// The gateway's own device and the via_device of each module must carry the same text, or Home
// Assistant cannot link the module to its gateway.
QString GatewayIdentifier(const std::string& gateway) {
    return QStringLiteral("mv61q_gateway_") + Text(gateway);
}

// A template that reads one value of the state, and the availability entry that makes the sensor
// unavailable while that value is null (an open channel), rather than showing a number.
struct Field {
    QString name;
    // Put into two templates, the one for the value and the one for the availability, so it must
    // be a path that works in both, such as temperatures[0] for channel 1.
    QString value; // value_json.<value>
};

// QJsonObject keeps its keys sorted, so the payload has them in alphabetical order and not in the
// order written in the functions below.
QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// m_base must be built before gateway is moved from. Members are initialised in the order of their
// declaration, so m_base has to stay ahead of m_gateway in the class.
Topics::Topics(const MqttConfig& mqtt, std::string gateway)
    : m_base(mqtt.topicPrefix + "/" + gateway), m_discoveryPrefix(mqtt.discoveryPrefix), m_gateway(std::move(gateway)) {}

std::string Topics::Status() const {
    return m_base + "/status";
}

std::string Topics::State(const std::string& line, std::uint8_t station) const {
    return m_base + "/" + line + "/" + std::to_string(station) + "/state";
}

std::string Topics::Availability(const std::string& line, std::uint8_t station) const {
    return m_base + "/" + line + "/" + std::to_string(station) + "/availability";
}

// Each + matches exactly one level of a topic, here the line and then the station.
std::string Topics::AllAvailability() const {
    return m_base + "/+/+/availability";
}

// The reverse of Availability. With the base "mv61q/plant", the topic
// "mv61q/plant/east/17/availability" leaves "east/17" in the middle and gives the line "east" and
// station 17.
std::optional<std::pair<std::string, std::uint8_t>> Topics::StationOfAvailability(const std::string& topic) const {
    const std::string head = m_base + "/";
    const std::string tail = "/availability";
    // The length test comes first because head and tail could share a slash:
    // "mv61q/plant/availability" has 24 characters and matches both ends, but head and tail need
    // 12 + 13. Without the test the length of the middle would wrap below zero.
    if (topic.size() <= head.size() + tail.size() || topic.rfind(head, 0) != 0 ||
        topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string middle = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    const auto slash = middle.find('/');
    // The middle must hold exactly one slash, between line and station.
    if (slash == std::string::npos || middle.find('/', slash + 1) != std::string::npos)
        return std::nullopt;
    const std::string station = middle.substr(slash + 1);
    // At most three digits and nothing else, so that std::stoi can neither throw nor overflow.
    if (station.empty() || station.size() > 3 || station.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int number = std::stoi(station);
    // The address is checked before it is narrowed to eight bits; 300 would otherwise turn into
    // station 44.
    if (!IsValidStationAddress(static_cast<std::uint16_t>(number)))
        return std::nullopt;
    return std::make_pair(middle.substr(0, slash), static_cast<std::uint8_t>(number));
}

// The ids depend on gateway, line and station, not on the module's ID, so another module at the
// same place keeps the same sensor ids. DiscoveryPayloads relies on the order.
std::vector<std::string> Topics::SensorIds(const std::string& line, std::uint8_t station) const {
    const std::string unique = "mv61q_" + m_gateway + "_" + line + "_" + std::to_string(station);
    std::vector<std::string> ids;
    for (int channel = 1; channel <= reg::Channels; ++channel)
        ids.push_back(unique + "_ch" + std::to_string(channel));
    ids.push_back(unique + "_module");
    return ids;
}

std::vector<std::string> Topics::Discovery(const std::string& line, std::uint8_t station) const {
    std::vector<std::string> topics;
    for (const std::string& id : SensorIds(line, station))
        topics.push_back(m_discoveryPrefix + "/sensor/" + id + "/config");
    return topics;
}

// The part after binary_sensor is the same text as the unique_id in GatewayDiscoveryPayload.
std::string Topics::GatewayDiscovery() const {
    return m_discoveryPrefix + "/binary_sensor/mv61q_" + m_gateway + "_status/config";
}

QString IsoTime(const QDateTime& time) {
    return QString::fromStdString(mv61q::IsoTime(time.toMSecsSinceEpoch(), time.offsetFromUtc()));
}

// Meant for a poll with ok set; in a missed poll the identity and readings are only defaults.
QByteArray StatePayload(const StationPoll& poll) {
    QJsonArray temperatures;
    QJsonArray types;
    QJsonArray offsets;
    // The three arrays share one index: channel 1 is at position 0 in each.
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        temperatures.append(Celsius(poll.temperatures[i]));
        const auto letter = TypeLetterOfCode(poll.identity.types[i]);
        types.append(letter ? QJsonValue(QString(QChar::fromLatin1(*letter))) : QJsonValue(QJsonValue::Null));
        // Tenths become degrees: -15 is published as -1.5.
        offsets.append(poll.identity.offsets[i] / 10.0);
    }
    return Compact(QJsonObject{{QStringLiteral("time"), IsoTime(poll.time)},
                               {QStringLiteral("id"), poll.identity.id},
                               {QStringLiteral("temperatures"), temperatures},
                               {QStringLiteral("module_temperature"), Celsius(poll.moduleTemperature)},
                               {QStringLiteral("types"), types},
                               {QStringLiteral("offsets"), offsets}});
}

// Makes nine documents, one per sensor, each complete in itself but with the same device object,
// by which Home Assistant groups them under one module.
std::vector<QByteArray> DiscoveryPayloads(const Topics& topics, const std::string& line, std::uint8_t station,
                                          const Identity& identity) {
    std::vector<Field> fields;
    for (int channel = 1; channel <= reg::Channels; ++channel) {
        const auto letter = TypeLetterOfCode(identity.types[static_cast<std::size_t>(channel - 1)]);
        // Channel 3 with type K is named "Channel 3 (type K)" and reads temperatures[2]. A code
        // without a letter leaves the bracket out. Because the type is in the name, a changed type
        // needs new documents.
        fields.push_back({QStringLiteral("Channel %1%2")
                              .arg(channel)
                              .arg(letter ? QStringLiteral(" (type %1)").arg(QChar::fromLatin1(*letter)) : QString()),
                          QStringLiteral("temperatures[%1]").arg(channel - 1)});
    }
    // Must stay last, because SensorIds puts the module's id after the channels.
    fields.push_back({QStringLiteral("Module temperature"), QStringLiteral("module_temperature")});

    const QString state = Text(topics.State(line, station));
    // The device is identified by the module's ID, while its name shows where the module is
    // connected.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("mv61q_module_%1").arg(identity.id)}},
        {QStringLiteral("name"), QStringLiteral("MV61Q %1 station %2").arg(Text(line)).arg(station)},
        {QStringLiteral("model"), QStringLiteral("MV61Q")},
        {QStringLiteral("hw_version"), QStringLiteral("ID %1").arg(identity.id)},
        {QStringLiteral("via_device"), GatewayIdentifier(topics.gateway())}};
    std::vector<QByteArray> payloads;
    const std::vector<std::string> ids = topics.SensorIds(line, station);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& field = fields[i];
        const QString unique = Text(ids[i]);
        // With the mode "all" below, a sensor is available only while the gateway is online, the
        // module is online and its own value is not null. One open channel thus leaves its
        // neighbours available.
        const QJsonArray availability{
            QJsonObject{{QStringLiteral("topic"), Text(topics.Status())}},
            QJsonObject{{QStringLiteral("topic"), Text(topics.Availability(line, station))}},
            QJsonObject{{QStringLiteral("topic"), state},
                        {QStringLiteral("value_template"),
                         QStringLiteral("{{ 'offline' if value_json.%1 is none else 'online' }}").arg(field.value)}}};
        payloads.push_back(Compact(QJsonObject{
            {QStringLiteral("name"), field.name},
            {QStringLiteral("unique_id"), unique},
            {QStringLiteral("object_id"), unique},
            {QStringLiteral("state_topic"), state},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(field.value)},
            {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
            {QStringLiteral("device_class"), QStringLiteral("temperature")},
            {QStringLiteral("state_class"), QStringLiteral("measurement")},
            {QStringLiteral("availability"), availability},
            {QStringLiteral("availability_mode"), QStringLiteral("all")},
            {QStringLiteral("qos"), 1},
            {QStringLiteral("device"), device}}));
    }
    return payloads;
}

// Has no availability entry: the status topic is the state itself, so "offline" shows as
// disconnected and not as unavailable. The two payload texts must match what is published on that
// topic.
QByteArray GatewayDiscoveryPayload(const Topics& topics) {
    const QString unique = QStringLiteral("mv61q_%1_status").arg(Text(topics.gateway()));
    return Compact(QJsonObject{
        {QStringLiteral("name"), QStringLiteral("Status")},
        {QStringLiteral("unique_id"), unique},
        {QStringLiteral("object_id"), unique},
        {QStringLiteral("state_topic"), Text(topics.Status())},
        {QStringLiteral("payload_on"), QStringLiteral("online")},
        {QStringLiteral("payload_off"), QStringLiteral("offline")},
        {QStringLiteral("device_class"), QStringLiteral("connectivity")},
        {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
        {QStringLiteral("qos"), 1},
        {QStringLiteral("device"),
         QJsonObject{{QStringLiteral("identifiers"), QJsonArray{GatewayIdentifier(topics.gateway())}},
                     {QStringLiteral("name"), QStringLiteral("MV61Q gateway %1").arg(Text(topics.gateway()))},
                     {QStringLiteral("model"), QStringLiteral("mv61q-gateway")},
                     {QStringLiteral("sw_version"), QCoreApplication::applicationVersion()}}}});
}

} // namespace mv61q::gateway
