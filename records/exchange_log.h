#pragma once

// Turns what a transport sent and got (client/exchange_observer.h) into records: a write record for
// every register written, with the value read before it (when this program read it earlier), the
// value read back after it (when this program read it again), and the outcome as it was; and a
// module-seen record whenever a read gives a module's ID, with its configuration when the reads
// covered it. A write is held until a read covers its register (the read-back every write path
// makes) and handed on then, or when Flush() is called, or after a while without one.
//
// One log per program run or per window; the records go to `sink` (a Recorder's Record, say).

#include "exchange_observer.h"
#include "records.h"

#include <QDateTime>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mv61q::records {

class ExchangeLog : public client::ExchangeObserver {
public:
    using Sink = std::function<void(Record)>;
    using Clock = std::function<QDateTime()>;

    ExchangeLog(QString program, Sink sink, Clock clock = {});
    ~ExchangeLog() override;

    // What the user asked for, kept with the writes that follow ("write", "profile apply", ...).
    void SetActivity(QString activity) { m_activity = std::move(activity); }
    // Hands on every write still waiting for its read-back.
    void Flush();
    // Flushes, then hands on nothing more: for when the sink goes away before the transports that
    // still hold this log (a request's callback keeps it alive until the request ends).
    void Detach();

    void Exchanged(const client::ExchangeSite& site, const Request& request,
                   const client::Result<Answer>& result) override;

private:
    struct Pending {
        WriteRecord record;
        std::uint16_t reg = 0;
        std::uint16_t value = 0;
        Bytes frame; // the request, to know it again when it is sent once more
        QDateTime sent;
    };
    struct Station {
        std::map<std::uint16_t, std::uint16_t> known; // register -> value last read
        std::optional<int> moduleId;
    };
    using Key = std::pair<QString, int>; // port, station

    void OnRead(const client::ExchangeSite& site, const Request& request, const Answer& answer);
    void OnWrite(const client::ExchangeSite& site, const Request& request, const client::Result<Answer>& result);
    void Seen(const client::ExchangeSite& site, int station);
    void Hand(Pending pending);
    void Emit(Record record);
    void HandOlderThan(const QDateTime& time);

    QString m_program;
    QString m_user;
    Sink m_sink;
    Clock m_clock;
    QString m_activity;
    std::map<Key, Station> m_stations;
    std::vector<Pending> m_pending;
    struct Sighting {
        ModuleSeen seen;
    };
    std::map<int, Sighting> m_lastSeen; // by module ID, to record a sighting once a minute, or when it changed
};

// A register's value as a person reads it: "-1.5 °C", "J", "19200", "none", "2", "0x55AA".
QString RegisterValueText(std::uint16_t reg, std::uint16_t value);
// A register's name: "offset 3", "type 1", "station", "baud", "restart", "communication reset".
QString RegisterName(std::uint16_t reg);

} // namespace mv61q::records
