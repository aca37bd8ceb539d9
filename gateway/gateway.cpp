/*
 * Turns station polls into MQTT messages and Prometheus samples, and swaps one configuration for
 * another while running. Each LinePoller signals into the On... handlers, which remember
 * availability and identity per line name and station and pass them to whatever outputs exist.
 * MakeOutputs builds new outputs beside the running ones, so Start and Apply can still fail before
 * anything is replaced. Handlers test the link and metrics pointers because either output may be
 * absent. OnBrokerConnected republishes the remembered state whenever the broker connection comes
 * up.
 */
#include "gateway.h"

#include "metrics.h"
#ifdef MV61Q_GATEWAY_RECORDS
#include "calibration_due.h"
#endif
#include "mqtt_link.h"

#include <prometheus/exposer.h>

#include <cstdio>

namespace mv61q::gateway {

namespace {

// Handed to StopCleanly both at the final stop and when Apply replaces or drops the MQTT link.
constexpr std::chrono::milliseconds StopWait{3000};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Flattens the configuration into (line name, station) keys in configuration order. The line name
// is part of the key, so station 1 on two lines gives two entries.
std::vector<std::pair<std::string, std::uint8_t>> StationsOf(const Config& config) {
    std::vector<std::pair<std::string, std::uint8_t>> stations;
    for (const LineConfig& line : config.lines)
        for (std::uint8_t station : line.stations)
            stations.emplace_back(line.name, station);
    return stations;
}

} // namespace

void LogLine(const QString& text) {
    std::fprintf(stderr, "mv61q-gateway: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Serves two roles: the outputs in use, and in MakeOutputs the set of newly made ones. In the
// second role a null pointer means either that the running output stays or that the configuration
// has none, and the caller tells these apart by looking at the configuration.
struct Gateway::Outputs {
    std::unique_ptr<prometheus::Exposer> exposer;
    std::shared_ptr<Metrics> metrics;
#ifdef MV61Q_GATEWAY_RECORDS
    std::shared_ptr<CalibrationDue> due; // served beside the metrics when records are configured
#endif
    std::unique_ptr<MqttLink> link;
    std::optional<Topics> topics;
};

Gateway::Gateway(QObject* parent) : QObject(parent), m_outputs(std::make_unique<Outputs>()) {}

// The pollers go first because their signals end in handlers that use m_outputs. This publishes no
// offline messages itself; that is the work of Stop().
Gateway::~Gateway() {
    m_lines.clear();
    if (m_outputs->exposer && m_outputs->metrics)
        m_outputs->exposer->RemoveCollectable(m_outputs->metrics->registry());
}

// Makes only what cannot be carried over from `running`, which is null at the first start.
// m_config must still be the running configuration here, since the comparisons are made against
// it.
bool Gateway::MakeOutputs(const Config& config, const Outputs* running, Outputs& made, QString& error) {
    const bool sameName = running && m_config.gateway == config.gateway;
    if (config.prometheus) {
        if (running && running->exposer && m_config.prometheus == config.prometheus) {
            made.exposer = nullptr; // kept: taken over below
        } else {
            try {
                // The exposer binds its address in the constructor and throws when it cannot, for
                // example on a port already in use; that becomes the error text.
                made.exposer = std::make_unique<prometheus::Exposer>(config.prometheus->listen, 2);
            } catch (const std::exception& e) {
                error = QStringLiteral("cannot serve metrics on %1: %2")
                            .arg(Text(config.prometheus->listen), QString::fromLocal8Bit(e.what()));
                return false;
            }
        }
        // The metrics are built with the gateway's name, so a renamed gateway needs new ones even
        // when the listen address stays.
        if (!(sameName && running->metrics))
            made.metrics = std::make_shared<Metrics>(config.gateway);
    }
    if (config.mqtt) {
        // The comparison covers the password as loaded, so new contents of the password file give
        // a new link although the configuration text is the same.
        const bool sameMqtt = running && running->link && m_config.mqtt == config.mqtt && sameName;
        if (!sameMqtt) {
            made.topics.emplace(*config.mqtt, config.gateway);
            made.link = std::make_unique<MqttLink>(*config.mqtt, made.topics->Status());
        }
    }
    return true;
}

// The calibration due dates beside the metrics: kept while the gateway's name and the records stay,
// made again otherwise, and registered with the exposer now serving (which a new listen address replaced).
void Gateway::ServeDue([[maybe_unused]] const Config& config) {
#ifdef MV61Q_GATEWAY_RECORDS
    std::shared_ptr<CalibrationDue>& due = m_outputs->due;
    // Taken off before it is registered again below; otherwise an object that is kept on the same
    // exposer would be listed there twice.
    if (m_outputs->exposer && due)
        m_outputs->exposer->RemoveCollectable(due);
    const auto location = config.records.empty() || !config.prometheus
                              ? std::nullopt
                              : records::ParseLocation(QString::fromStdString(config.records)).location;
    // Reached with no records, no prometheus section, or a records text that gives no location.
    if (!location) {
        due.reset();
        return;
    }
    if (!due || !due->Serves(config.gateway, *location))
        due = std::make_shared<CalibrationDue>(config.gateway, *location);
    if (m_outputs->exposer)
        m_outputs->exposer->RegisterCollectable(due);
#endif
}

bool Gateway::Start(const Config& config, QString& error) {
    Outputs made;
    if (!MakeOutputs(config, nullptr, made, error))
        return false;
    // The link is started while still in `made`: when it fails, the local outputs are destroyed
    // and the members are as they were.
    if (made.link && !made.link->Start(error))
        return false;
    m_config = config;
    *m_outputs = std::move(made);
    if (m_outputs->exposer && m_outputs->metrics)
        m_outputs->exposer->RegisterCollectable(m_outputs->metrics->registry());
    ServeDue(config);
    if (m_outputs->link)
        ConnectLink();
    OnBufferChanged();
    // All lines are created and connected before the first one starts, so no signal of a started
    // line finds its handlers missing.
    for (const LineConfig& line : m_config.lines) {
        m_lines.push_back(std::make_unique<LinePoller>(line));
        Connect(*m_lines.back());
    }
    for (auto& line : m_lines)
        line->Start();
    LogLine(QStringLiteral("polling %1 stations on %2 lines").arg(StationsOf(m_config).size()).arg(m_lines.size()));
    return true;
}

// Everything that can be refused is done first, on `made`. After the link has started there is no
// way back: stations are forgotten, pollers end and outputs change hands. The steps in between
// still need the old m_config, which is replaced only near the end.
bool Gateway::Apply(const Config& config, QString& error) {
    Outputs made;
    if (!MakeOutputs(config, m_outputs.get(), made, error))
        return false;
    if (made.link && !made.link->Start(error))
        return false;

    // What the running configuration had and the new one lacks goes from the broker and the metrics.
    const auto before = StationsOf(m_config);
    const auto after = StationsOf(config);
    // With line A going from stations 1 and 2 to station 1 alone, only (A, 2) is listed here; (A,
    // 1) keeps its remembered availability and identity even though its poller is made anew.
    std::vector<StationKey> removed;
    for (const StationKey& key : before)
        if (std::find(after.begin(), after.end(), key) == after.end())
            removed.push_back(key);
    std::vector<Message> removals;
    for (const StationKey& key : removed) {
        for (Message& message : Removal(key))
            removals.push_back(std::move(message));
        if (m_outputs->metrics)
            m_outputs->metrics->Forget(key.first, key.second);
        m_online.erase(key);
        m_identity.erase(key);
    }

    // Lines: those whose settings are the same go on; the others end before the new ones open their ports.
    std::vector<std::unique_ptr<LinePoller>> kept;
    // The whole LineConfig is compared, so a change of interval from 2000 to 5000 ms is enough to
    // end a poller and make another.
    for (auto& line : m_lines)
        if (std::find(config.lines.begin(), config.lines.end(), line->config()) != config.lines.end())
            kept.push_back(std::move(line));
    m_lines.clear();

    // Outputs: the new ones take over from the old.
    const bool newLink = made.link != nullptr;
    // made.link is null both when MQTT is dropped and when the running link stays, so config.mqtt
    // has to tell the two apart.
    if (made.link || !config.mqtt) {
        if (m_outputs->link) {
            std::vector<Message> last = removals;
            for (Message& message : OfflineMessages())
                last.push_back(std::move(message));
            m_outputs->link->StopCleanly(last, StopWait);
        }
        m_outputs->link = std::move(made.link);
        // Empty when the new configuration has no MQTT, which makes OfflineMessages, Removal and
        // OnBrokerMessage do nothing.
        m_outputs->topics = made.topics;
    } else if (m_outputs->link) {
        for (const Message& message : removals)
            m_outputs->link->Publish(message);
    }
    if (!config.prometheus) {
        m_outputs->exposer.reset();
        m_outputs->metrics.reset();
    } else {
        if (made.exposer) {
            if (m_outputs->exposer && m_outputs->metrics)
                m_outputs->exposer->RemoveCollectable(m_outputs->metrics->registry());
            m_outputs->exposer = std::move(made.exposer);
            // Metrics that are kept move to the new exposer here. When they are made anew as well,
            // the next block registers the new ones instead.
            if (m_outputs->metrics && !made.metrics)
                m_outputs->exposer->RegisterCollectable(m_outputs->metrics->registry());
        }
        if (made.metrics) {
            if (m_outputs->metrics)
                m_outputs->exposer->RemoveCollectable(m_outputs->metrics->registry());
            m_outputs->metrics = std::move(made.metrics);
            m_outputs->exposer->RegisterCollectable(m_outputs->metrics->registry());
        }
    }
    ServeDue(config);
    // Not earlier: Removal and OfflineMessages above describe the old configuration. Not later:
    // the handlers of the lines started below read the new one.
    m_config = config;
    // A link that stays already has its connections; connecting it again would run each handler
    // twice per signal.
    if (newLink)
        ConnectLink();
    OnBufferChanged();

    for (const LineConfig& lineConfig : m_config.lines) {
        // Entries already taken are null after the move, hence the test of `line` before its
        // configuration is read. m_lines ends up in the order of the new configuration.
        const auto same = std::find_if(kept.begin(), kept.end(),
                                       [&](const auto& line) { return line && line->config() == lineConfig; });
        if (same != kept.end()) {
            m_lines.push_back(std::move(*same));
            continue;
        }
        m_lines.push_back(std::make_unique<LinePoller>(lineConfig));
        Connect(*m_lines.back());
        m_lines.back()->Start();
    }
    LogLine(QStringLiteral("configuration applied: %1 stations on %2 lines")
                .arg(StationsOf(m_config).size())
                .arg(m_lines.size()));
    return true;
}

// The pollers end first, so that no later poll can publish a station online after its offline
// message.
void Gateway::Stop() {
    m_lines.clear();
    if (!m_outputs->link)
        return;
    MqttLink& link = *m_outputs->link;
    const std::size_t unsent = link.StopCleanly(OfflineMessages(), StopWait);
    LogLine(QStringLiteral("MQTT: %1 state messages in all, %2 dropped while the broker was away, %3 not taken by "
                           "the broker at the stop")
                .arg(link.Queued())
                .arg(link.Dropped())
                .arg(unsent));
    // Last, because `link` refers to this object and the log line above still reads its counters.
    m_outputs->link.reset();
}

std::vector<Message> Gateway::OfflineMessages() const {
    std::vector<Message> messages;
    if (!m_outputs->topics)
        return messages;
    for (const auto& [line, station] : StationsOf(m_config))
        messages.push_back({m_outputs->topics->Availability(line, station), "offline", true});
    messages.push_back({m_outputs->topics->Status(), "offline", true});
    return messages;
}

// The handlers capture the line's name by value, since the signals carry only the station address.
// Polls carry their line name themselves and go straight to OnPolled.
void Gateway::Connect(LinePoller& line) {
    const std::string name = line.config().name;
    const QString where = QStringLiteral("line %1 (%2)").arg(Text(name), Text(line.config().port.Text()));
    connect(&line, &LinePoller::polled, this, &Gateway::OnPolled);
    connect(&line, &LinePoller::availabilityChanged, this,
            [this, name](std::uint8_t station, bool online) { OnAvailability(name, station, online); });
    connect(&line, &LinePoller::identified, this,
            [this, name](std::uint8_t station, const Identity& identity) { OnIdentified(name, station, identity); });
    connect(&line, &LinePoller::portDown, this, [where](const QString& reason) {
        LogLine(QStringLiteral("%1: %2; trying again").arg(where, reason));
    });
    connect(&line, &LinePoller::portUp, this, [where] { LogLine(QStringLiteral("%1: the port is back").arg(where)); });
    connect(&line, &LinePoller::note, this,
            [where](const QString& text) { LogLine(QStringLiteral("%1: %2").arg(where, text)); });
    connect(&line, &LinePoller::skipped, this, [this, name](long long polls) {
        // Looked up at each signal, because Apply may replace or drop the metrics while this line
        // goes on polling.
        if (m_outputs->metrics)
            m_outputs->metrics->AddSkipped(name, polls);
    });
}

void Gateway::ConnectLink() {
    MqttLink& link = *m_outputs->link;
    connect(&link, &MqttLink::connected, this, &Gateway::OnBrokerConnected);
    // The same handler serves the loss of the connection: it reads Connected() afresh and so
    // brings the metric up to date.
    connect(&link, &MqttLink::disconnected, this, &Gateway::OnBufferChanged);
    connect(&link, &MqttLink::message, this, &Gateway::OnBrokerMessage);
    connect(&link, &MqttLink::bufferChanged, this, &Gateway::OnBufferChanged);
    connect(&link, &MqttLink::note, this, [](const QString& text) { LogLine(text); });
}

// A failed poll counts in the metrics but gives no state message. State goes through the link's
// queue unretained, while availability and discovery are published retained.
void Gateway::OnPolled(const StationPoll& poll) {
    if (m_outputs->metrics)
        m_outputs->metrics->Record(poll);
    if (m_outputs->link && poll.ok)
        m_outputs->link->Queue({m_outputs->topics->State(poll.line, poll.station), StatePayload(poll), false});
}

void Gateway::OnAvailability(const std::string& line, std::uint8_t station, bool online) {
    // Only a first report or a change is published: online, online, offline gives two messages.
    // The value is remembered without a link too, ready for OnBrokerConnected.
    const auto [entry, added] = m_online.try_emplace({line, station}, online);
    if (!added && entry->second == online)
        return;
    entry->second = online;
    if (m_outputs->link)
        m_outputs->link->Publish({m_outputs->topics->Availability(line, station), online ? "online" : "offline", true});
}

void Gateway::OnIdentified(const std::string& line, std::uint8_t station, const Identity& identity) {
    // Stored even when nothing is published now, so that discovery can be sent at the next broker
    // connection.
    m_identity[{line, station}] = identity;
    if (m_outputs->link)
        PublishDiscovery({line, station}, identity);
}

void Gateway::PublishDiscovery(const StationKey& key, const Identity& identity) {
    if (!m_config.mqtt || !m_config.mqtt->homeAssistant)
        return;
    const Topics& topics = *m_outputs->topics;
    // Topics and payloads are matched by index, so Discovery and DiscoveryPayloads must list the
    // entities in the same order.
    const auto names = topics.Discovery(key.first, key.second);
    const auto payloads = DiscoveryPayloads(topics, key.first, key.second, identity);
    for (std::size_t i = 0; i < names.size(); ++i)
        m_outputs->link->Publish({names[i], payloads[i], true});
}

// An empty retained payload makes an MQTT broker delete what it holds for that topic. Discovery
// topics are included only if m_config has Home Assistant on, so Apply calls this before it
// replaces m_config.
std::vector<Message> Gateway::Removal(const StationKey& key) const {
    std::vector<Message> messages;
    if (!m_outputs->topics)
        return messages;
    if (m_config.mqtt && m_config.mqtt->homeAssistant)
        for (const std::string& topic : m_outputs->topics->Discovery(key.first, key.second))
            messages.push_back({topic, {}, true});
    messages.push_back({m_outputs->topics->Availability(key.first, key.second), {}, true});
    return messages;
}

// The first line with that name decides; a later line of the same name is not looked at.
bool Gateway::Configured(const StationKey& key) const {
    for (const LineConfig& line : m_config.lines)
        if (line.name == key.first)
            return std::find(line.stations.begin(), line.stations.end(), key.second) != line.stations.end();
    return false;
}

void Gateway::OnBrokerConnected() {
    MqttLink& link = *m_outputs->link;
    const Topics& topics = *m_outputs->topics;
    // What the broker holds retained may be older than this connection: all of it is published again.
    link.Publish({topics.Status(), "online", true});
    if (m_config.mqtt->homeAssistant) {
        link.Publish({topics.GatewayDiscovery(), GatewayDiscoveryPayload(topics), true});
        // Stations not identified yet are missing here; OnIdentified publishes their discovery
        // when their identity is read.
        for (const auto& [key, identity] : m_identity)
            PublishDiscovery(key, identity);
    }
    // A station without a remembered availability is published offline until its poller reports it
    // online.
    for (const StationKey& key : StationsOf(m_config)) {
        const auto online = m_online.find(key);
        link.Publish({topics.Availability(key.first, key.second),
                      online != m_online.end() && online->second ? "online" : "offline", true});
    }
    // Stations this gateway published once and no longer polls are found by their retained availability.
    link.Subscribe(topics.AllAvailability());
    OnBufferChanged();
}

void Gateway::OnBrokerMessage(const std::string& topic, const QByteArray& payload, bool retained) {
    // Empty payloads are removals, including those published below, and would otherwise be
    // answered with another removal. Live messages are left out as well, since only retained ones
    // can be leftovers.
    if (!retained || payload.isEmpty() || !m_outputs->topics)
        return;
    const auto key = m_outputs->topics->StationOfAvailability(topic);
    if (!key || Configured(*key))
        return;
    LogLine(QStringLiteral("line %1 station %2 is no longer configured: its retained messages are removed")
                .arg(Text(key->first))
                .arg(key->second));
    for (const Message& message : Removal(*key))
        m_outputs->link->Publish(message);
}

// The link reports a running total while the metric takes increments. Totals of 5 and then 8 add 5
// and then 3; if a new link then reports 2, that is below 8, so the mark returns to 0 and 2 is
// added.
void Gateway::OnBufferChanged() {
    if (!m_outputs->metrics)
        return;
    const MqttLink* link = m_outputs->link.get();
    m_outputs->metrics->SetMqtt(link && link->Connected(), link ? link->Buffered() : 0);
    const std::uint64_t dropped = link ? link->Dropped() : 0;
    if (dropped < m_droppedSeen) // a new link counts from zero
        m_droppedSeen = 0;
    m_outputs->metrics->AddDropped(dropped - m_droppedSeen);
    m_droppedSeen = dropped;
}

} // namespace mv61q::gateway
