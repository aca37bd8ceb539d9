#pragma once

// The connection to the MQTT broker (libmosquitto), QoS 1 throughout. Its network runs on a thread of
// its own, so that a slow broker, a name lookup or a TLS handshake never holds up a poll; what it
// reports comes back to the event loop as signals.
//
// The broker going away is survived: the link connects again with a growing pause (1 s doubling up to
// 30 s), whatever the reason (refused, TLS, name lookup), and says why once per reason. State messages
// polled meanwhile wait in a bounded buffer and are sent, oldest first and with their original times,
// after it is back; past the bound the oldest are dropped and counted. Messages handed to the library
// but not yet acknowledged by the broker count as buffered too (the library sends them again after a
// reconnect). Retained messages are not buffered: the owner publishes the present ones at every connect.

#include "config.h"
#include "messages.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace mv61q::gateway {

class MqttLink : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t InflightWindow = 100;
    static constexpr int KeepAliveSeconds = 30;

    // The last will: `offline` retained on statusTopic, which the broker publishes if the link dies.
    MqttLink(const MqttConfig& config, std::string statusTopic, QObject* parent = nullptr);
    ~MqttLink() override;

    // Begins connecting (in the background); false with the reason when the settings cannot be used.
    bool Start(QString& error);
    // A state message: sent at once when connected, else kept (bounded).
    void Queue(Message message);
    // A retained message (status, availability, discovery): sent when connected, else left.
    void Publish(const Message& message);
    void Subscribe(const std::string& pattern);
    // Hands the buffered state messages and these last ones (offline states) to the broker, waits up
    // to `wait` for it to take them all, and disconnects, so that the broker does not publish the last
    // will. The number of state messages it did not take (0 when it took all) comes back.
    std::size_t StopCleanly(const std::vector<Message>& last, std::chrono::milliseconds wait);

    bool Connected() const { return m_connected; }
    // State messages queued since the start (sent, buffered or dropped).
    std::uint64_t Queued() const { return m_queued; }
    std::size_t Buffered() const { return m_pending.size() + m_inflight.size(); }
    std::uint64_t Dropped() const { return m_dropped; }

signals:
    void connected();
    void disconnected(const QString& reason);
    void message(const std::string& topic, const QByteArray& payload, bool retained);
    void note(const QString& text);
    // The buffer's size or the dropped count changed.
    void bufferChanged();

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void Run(); // the network thread
    void SessionStarted(int rc);
    void Lost(const QString& reason);
    void Acknowledged(int mid);
    void Pump();
    // Gives buffered state messages to the library while fewer than `window` await the broker.
    void HandOver(std::size_t window);
    int Send(const Message& message, bool& taken);
    QString LastLibraryError();

    MqttConfig m_config;
    std::string m_statusTopic;
    mosquitto* m_mosq = nullptr;
    std::thread m_thread;
    std::mutex m_mutex; // guards m_stopping's wait and m_libraryError
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_sessionUp{false};
    std::atomic<bool> m_disconnecting{false}; // StopCleanly asked the broker to end the session
    std::atomic<bool> m_closed{false};        // ... and the session has ended
    QString m_libraryError;

    // Event-loop side.
    bool m_connected = false;
    std::deque<Message> m_pending;
    std::set<int> m_inflight;    // state messages the library holds until the broker acknowledges them
    std::set<int> m_awaited;     // the messages of a clean stop
    std::uint64_t m_dropped = 0;
    std::uint64_t m_queued = 0;
    std::uint64_t m_droppedReported = 0;
    QString m_lastReason;
};

} // namespace mv61q::gateway
