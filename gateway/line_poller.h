#pragma once

// The polls of one line: one request at a time (the module client's rules), each station on its own
// interval. A station that does not answer costs one time-out per poll; after three missed polls in a
// row it is offline and is tried only every `backoff` until it answers, so that a dead station never
// takes its neighbours' time. A station's ID, types and offsets are read before its first poll, again
// whenever it comes back, and its types and offsets every `refresh` (a technician may change them).
// When the port goes away every station misses its polls ("port lost") until the port is back; the
// scheduler opens it again, looking every second whether it can (never in a loop).

#include "config.h"
#include "module_client.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace mv61q::gateway {

enum class FailureReason { NoAnswer, BadAnswer, Exception, PortLost };
// "no answer", "bad answer", "exception", "port lost": the label values of the failure counter.
const char* ReasonName(FailureReason reason);

// What a station is: read at its first poll, when it comes back, and every `refresh`.
struct Identity {
    std::uint16_t id = 0;
    client::Channels16 types{};
    std::array<std::int16_t, 8> offsets{}; // tenths of a degree
    bool operator==(const Identity&) const = default;
};

struct StationPoll {
    std::string line;
    std::uint8_t station = 0;
    QDateTime time; // when the answer came, or when the poll was given up
    std::chrono::microseconds duration{0};
    bool ok = false;
    // When ok: the module's identity and readings.
    Identity identity;
    std::array<Temperature, 8> temperatures{};
    Temperature moduleTemperature{};
    // When not ok:
    FailureReason reason = FailureReason::NoAnswer;
    QString message;
};

class LineScheduler : public QObject {
    Q_OBJECT

public:
    static constexpr int MissesUntilOffline = 3;
    static constexpr milliseconds ReopenCheck{1000};
    static constexpr milliseconds ReopenMaxWait{30000};

    LineScheduler(LineConfig config, QObject* parent = nullptr);
    ~LineScheduler() override;

    const LineConfig& config() const { return m_config; }
    // Opens the port and begins polling; a port that cannot be opened now is tried again.
    void Start();
    bool Available(std::uint8_t station) const;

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
    // Something worth one line of the log.
    void note(const QString& text);

private:
    struct Station {
        std::uint8_t address = 0;
        qint64 due = 0; // on m_clock, ms
        int misses = 0;
        bool online = false;
        std::optional<Identity> identity;
        bool identityWanted = true;
        qint64 identityAt = 0;
    };

    void Open();
    void OnOpened(const client::ClientError& error);
    void OnLost(const client::ClientError& error);
    void Schedule();
    void PollNext();
    void ReadIdentity(Station& station);
    void ReadValues(Station& station);
    void Finish(Station& station, StationPoll poll);
    void Miss(Station& station, FailureReason reason, const QString& message);
    Station* Find(std::uint8_t address);
    StationPoll Begin(const Station& station) const;

    LineConfig m_config;
    std::unique_ptr<client::ModuleClient> m_client;
    std::vector<Station> m_stations;
    QElapsedTimer m_clock;
    QTimer m_pollTimer;
    QTimer m_reopenTimer;
    qint64 m_pollStarted = 0; // µs on m_clock
    bool m_busy = false;      // a poll is under way
    bool m_open = false;
    bool m_opening = false;
    milliseconds m_reopenWait = ReopenCheck;
    qint64 m_reopenAt = 0;
    QString m_downReason;
};

} // namespace mv61q::gateway
