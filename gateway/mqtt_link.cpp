/*
 * Keeps one connection to an MQTT broker and buffers state messages while the broker is away. A
 * network thread runs the library's loop and reconnects; the library's callbacks pass their news
 * to the owner's thread as queued calls, where the buffer, the sets of message ids and the signals
 * are handled without a lock. The mutex covers only the stop signal and the library's last error
 * text. A queued message goes from the pending list to the library and is counted as in flight
 * until the broker acknowledges it. Start comes first, and StopCleanly or the destructor ends the
 * thread.
 */
#include "mqtt_link.h"

#include <mosquitto.h>

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <limits>

namespace mv61q::gateway {

namespace {

constexpr std::chrono::milliseconds FirstPause{1000};
constexpr std::chrono::milliseconds LongestPause{30000};
constexpr int Qos = 1;

// For MOSQ_ERR_ERRNO the cause is in errno, so this must be called before anything else can change
// errno.
QString LibraryText(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

MqttLink::MqttLink(const MqttConfig& config, std::string statusTopic, QObject* parent)
    : QObject(parent), m_config(config), m_statusTopic(std::move(statusTopic)) {}

// After StopCleanly the thread is already joined and only the client is left to destroy. Otherwise
// the thread is ended here without sending what is buffered, and before the destroy, because it
// uses m_mosq until it returns.
MqttLink::~MqttLink() {
    if (m_thread.joinable()) {
        {
            // The flag is set under the lock so that the network thread cannot miss the wake-up
            // between testing it and going to sleep. The lock is released before the library is
            // called, since OnLog takes the same one.
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        mosquitto_disconnect(m_mosq);
        m_thread.join();
    }
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

// True means that the thread runs, not that the broker was reached; a failed connection is
// reported later through Lost. After false the client, if made, is left to the destructor.
bool MqttLink::Start(QString& error) {
    // A static, so that the library is initialised once per process however many links there are.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    // The true asks for a clean session: the broker forgets the subscriptions when the connection
    // ends, so they have to be made again after each connected(). The last argument comes back as
    // self in the callbacks.
    m_mosq = mosquitto_new(m_config.clientId.c_str(), true, this);
    if (!m_mosq) {
        error = QStringLiteral("cannot make an MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Tells the library that its loop runs in a thread of ours while other threads publish.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_connect_callback_set(m_mosq, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttLink::OnDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttLink::OnPublish);
    mosquitto_message_callback_set(m_mosq, &MqttLink::OnMessage);
    mosquitto_log_callback_set(m_mosq, &MqttLink::OnLog);
    const auto check = [&](int rc, const QString& what) {
        if (rc != MOSQ_ERR_SUCCESS)
            error = QStringLiteral("%1: %2").arg(what, LibraryText(rc));
        return rc == MOSQ_ERR_SUCCESS;
    };
    static const char offline[] = "offline";
    // The will travels with the connection request, so it must be set before the thread starts.
    // Its length is 7, without the closing zero.
    if (!check(mosquitto_will_set(m_mosq, m_statusTopic.c_str(), sizeof offline - 1, offline, Qos, true),
               QStringLiteral("the last will on %1").arg(QString::fromStdString(m_statusTopic))))
        return false;
    if (!m_config.username.empty() &&
        !check(mosquitto_username_pw_set(m_mosq, m_config.username.c_str(),
                                         m_config.password.empty() ? nullptr : m_config.password.c_str()),
               QStringLiteral("the user name")))
        return false;
    if (m_config.tls) {
        // The broker's certificate is checked against the CA file (or the system's CAs) and its name.
        const char* caFile = m_config.caFile.empty() ? nullptr : m_config.caFile.c_str();
        const char* caPath = m_config.caFile.empty() ? "/etc/ssl/certs" : nullptr;
        const char* cert = m_config.certFile.empty() ? nullptr : m_config.certFile.c_str();
        const char* key = m_config.keyFile.empty() ? nullptr : m_config.keyFile.c_str();
        // The chain stops at the first call that fails, so error keeps the text of that one.
        if (!check(mosquitto_tls_set(m_mosq, caFile, caPath, cert, key, nullptr), QStringLiteral("TLS")) ||
            !check(mosquitto_tls_opts_set(m_mosq, 1, "tlsv1.2", nullptr), QStringLiteral("TLS")) ||
            !check(mosquitto_tls_insecure_set(m_mosq, false), QStringLiteral("TLS")))
            return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Runs in the network thread. rc carries the result of the last connect or loop call: success
// keeps the loop going, anything else leads to a report, a pause and a new attempt.
void MqttLink::Run() {
    std::chrono::milliseconds pause = FirstPause;
    int rc = mosquitto_connect_async(m_mosq, m_config.host.c_str(), m_config.port, KeepAliveSeconds);
    while (!m_stopping) {
        // Waits at most 500 ms for traffic, so that a stop is noticed soon on a quiet connection
        // too.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop(m_mosq, 500, 1);
        if (m_stopping)
            break;
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        // After a requested disconnect the loop call fails as well. That must be neither reported
        // as a loss nor answered by a reconnect, so the thread waits here for m_stopping.
        if (m_disconnecting) { // a clean stop: wait for the end
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping.load(); });
            break;
        }
        QString reason = LibraryText(rc);
        if (const QString detail = LastLibraryError(); !detail.isEmpty())
            reason += QStringLiteral(" (") + detail + QLatin1Char(')');
        // Queued to the owner's thread, because Lost changes fields that have no lock.
        QMetaObject::invokeMethod(this, [this, reason] { Lost(reason); }, Qt::QueuedConnection);
        // If a session was up since the last failure, the pauses start again from the shortest: 1,
        // 2, 4, 8, 16 and then 30 s for each further attempt.
        if (m_sessionUp.exchange(false))
            pause = FirstPause;
        {
            std::unique_lock lock(m_mutex);
            // A wait on the condition instead of a sleep, so that a stop need not sit out a pause
            // of up to 30 s.
            m_wake.wait_for(lock, pause, [this] { return m_stopping.load(); });
        }
        pause = std::min(pause * 2, LongestPause);
        if (m_stopping)
            break;
        // A failure here skips the loop call in the next round and goes straight to the next
        // pause.
        rc = mosquitto_reconnect_async(m_mosq);
    }
}

// Takes the text and clears it, so that an old message is not attached to a later failure.
QString MqttLink::LastLibraryError() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_libraryError, QString());
}

// m_sessionUp is set at once, since Run reads it in this same thread; the rest has to wait for the
// owner's thread.
void MqttLink::OnConnect(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    if (rc == 0)
        link->m_sessionUp = true;
    QMetaObject::invokeMethod(link, [link, rc] { link->SessionStarted(rc); }, Qt::QueuedConnection);
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc) {
    if (rc == 0) // asked for by StopCleanly; a loss is reported by the network thread
        static_cast<MqttLink*>(self)->m_closed = true;
}

// Since the call is queued, an acknowledgement that arrives while the owner's thread is still
// inside HandOver is handled only after the id has been put into m_inflight.
void MqttLink::OnPublish(mosquitto*, void* self, int mid) {
    auto* link = static_cast<MqttLink*>(self);
    QMetaObject::invokeMethod(link, [link, mid] { link->Acknowledged(mid); }, Qt::QueuedConnection);
}

// The library frees the message when the callback returns, so topic and payload are copied before
// the queued call.
void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* link = static_cast<MqttLink*>(self);
    std::string topic = message->topic ? message->topic : "";
    QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    QMetaObject::invokeMethod(
        link, [link, topic = std::move(topic), payload, retained] { emit link->message(topic, payload, retained); },
        Qt::QueuedConnection);
}

// level is a set of bits. Only the latest error or warning is kept, for Run to add to its reason.
void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text) {
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) == 0 || !text)
        return;
    auto* link = static_cast<MqttLink*>(self);
    const std::lock_guard lock(link->m_mutex);
    link->m_libraryError = QString::fromUtf8(text);
}

void MqttLink::SessionStarted(int rc) {
    if (rc != 0) {
        Lost(QStringLiteral("the broker refused the connection: %1").arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    m_connected = true;
    // Cleared so that the next failure is logged even if its reason is the same as before this
    // session.
    m_lastReason.clear();
    emit note(QStringLiteral("MQTT: connected to %1:%2").arg(QString::fromStdString(m_config.host)).arg(m_config.port));
    if (m_dropped != m_droppedReported) {
        emit note(QStringLiteral("MQTT: %1 messages were dropped while the broker was away (the buffer holds %2)")
                      .arg(m_dropped - m_droppedReported)
                      .arg(m_config.bufferMessages));
        m_droppedReported = m_dropped;
    }
    // Buffered states go to the library before the owner's retained messages (status, availability), so
    // that a subscriber sees a station's first state before it sees the station online.
    Pump();
    emit connected();
}

// Called for each failed attempt, but logs only a new reason or the end of a session, so that a
// broker that stays away does not fill the log. disconnected is emitted only if connected had
// been.
void MqttLink::Lost(const QString& reason) {
    const bool was = m_connected;
    m_connected = false;
    if (reason != m_lastReason || was) {
        emit note(QStringLiteral("MQTT: %1 %2:%3: %4; trying again")
                      .arg(was ? QStringLiteral("lost") : QStringLiteral("cannot connect to"),
                           QString::fromStdString(m_config.host))
                      .arg(m_config.port)
                      .arg(reason));
        m_lastReason = reason;
    }
    if (was)
        emit disconnected(reason);
}

// An id is in m_awaited for a last message of StopCleanly, in m_inflight for a buffered one, and
// in neither for one sent by Publish. Only a buffered one makes room for the next.
void MqttLink::Acknowledged(int mid) {
    m_awaited.erase(mid);
    if (m_inflight.erase(mid) != 0) {
        Pump();
        emit bufferChanged();
    }
}

// The id returned means something only when taken is true.
int MqttLink::Send(const Message& message, bool& taken) {
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                     message.payload.constData(), Qos, message.retain);
    // At QoS 1 the library keeps the message (and sends it after a reconnect) unless the call was refused.
    taken = rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST;
    if (!taken)
        emit note(QStringLiteral("MQTT: cannot publish on %1: %2").arg(QString::fromStdString(message.topic), LibraryText(rc)));
    return mid;
}

void MqttLink::Queue(Message message) {
    ++m_queued;
    m_pending.push_back(std::move(message));
    // Only pending messages can be dropped, since those already with the library cannot be called
    // back; hence the second condition. The note appears for the first loss only, until
    // SessionStarted reports the number and makes the two counts equal again.
    while (Buffered() > m_config.bufferMessages && !m_pending.empty()) {
        if (m_dropped == m_droppedReported)
            emit note(QStringLiteral("MQTT: the buffer of %1 messages is full; dropping the oldest")
                          .arg(m_config.bufferMessages));
        m_pending.pop_front();
        ++m_dropped;
    }
    Pump();
    emit bufferChanged();
}

// The window never exceeds the configured buffer size, even when that is smaller than
// InflightWindow.
void MqttLink::Pump() {
    if (m_connected)
        HandOver(std::min(InflightWindow, m_config.bufferMessages));
}

// The oldest message goes first and is removed only after Send has read it. A refused one counts
// as dropped and is not tried again, so that it cannot block those behind it.
void MqttLink::HandOver(std::size_t window) {
    while (!m_pending.empty() && m_inflight.size() < window) {
        bool taken = false;
        const int mid = Send(m_pending.front(), taken);
        m_pending.pop_front();
        if (taken)
            m_inflight.insert(mid);
        else
            ++m_dropped;
    }
}

// Without a connection the message is discarded, not buffered; the owner sends its current status
// again on connected().
void MqttLink::Publish(const Message& message) {
    if (!m_connected)
        return;
    bool taken = false;
    Send(message, taken);
}

void MqttLink::Subscribe(const std::string& pattern) {
    if (m_connected)
        mosquitto_subscribe(m_mosq, nullptr, pattern.c_str(), Qos);
}

// Must run in the owner's thread, whose events it handles while waiting. A second call finds the
// thread joined and returns at once.
std::size_t MqttLink::StopCleanly(const std::vector<Message>& last, std::chrono::milliseconds wait) {
    if (!m_mosq || !m_thread.joinable())
        return Buffered();
    if (m_connected) {
        // Everything buffered goes first (the library queues what the broker cannot take at once).
        HandOver(std::numeric_limits<std::size_t>::max());
        // Sent after the buffered states, so that a subscriber sees an offline message last. Their
        // ids are kept apart in m_awaited.
        for (const Message& message : last) {
            bool taken = false;
            const int mid = Send(message, taken);
            if (taken)
                m_awaited.insert(mid);
        }
        // Until the broker took them all, the connection is lost or the time is up.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer poll;
        // Acknowledgements arrive as queued calls, so an event loop has to run for the two sets to
        // become empty. They are looked at every 10 ms.
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if ((m_awaited.empty() && m_inflight.empty()) || !m_connected)
                loop.quit();
        });
        limit.start(wait);
        poll.start(10);
        loop.exec();
        // The network thread sends the disconnect; wait (briefly) until it is out.
        m_disconnecting = true;
        // m_disconnecting is set before this call; otherwise Run could take the end of the
        // connection for a loss and reconnect.
        mosquitto_disconnect(m_mosq);
        // At most 100 times 10 ms, about one second. OnDisconnect sets m_closed directly in the
        // network thread, so sleeping here does not hold it up.
        for (int i = 0; i < 100 && !m_closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Run is either waiting for m_stopping or sees it after its current loop call, so the join
    // ends.
    m_thread.join();
    m_connected = false;
    return Buffered();
}

} // namespace mv61q::gateway
