#pragma once

// What mv61q-cli prints, by format: text for people, one JSON document per command (watch: one object
// per line), CSV with a header line and ISO 8601 times with their UTC offset, InfluxDB line protocol
// for watch. Readings are shown per item: temperatures in °C with an open channel as "open" (null in
// JSON, an empty CSV field), types as letters, line settings as rates and names.

#include "arguments.h"
#include "bus_scan.h"
#include "module_data.h"
#include "poll_row.h"
#include "settings_change.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string_view>

namespace mv61q::cli {

// ISO 8601 with milliseconds and the UTC offset: 2024-05-06T10:15:00.123+02:00.
QString IsoTime(const QDateTime& time);

// The fields of a reading that an item covers, as JSON members after "station". "station" is where the
// module answered. The station and line registers hold what the module takes at its next restart:
// where one differs from where the module answered (the station; the line settings of `answeredAt`,
// known over a serial port) the value in force is shown, and the stored one as pending (JSON: member
// "pending"; text: "9 pending"; CSV: column "pending").
QJsonObject ReadingJson(const client::ModuleReading& reading, client::Item item,
                        const std::optional<LineCodes>& answeredAt = std::nullopt);
QString ReadingText(const client::ModuleReading& reading, client::Item item,
                    const std::optional<LineCodes>& answeredAt = std::nullopt);
QStringList CsvHeader(client::Item item);
QString CsvRow(const QDateTime& time, const client::ModuleReading& reading, client::Item item,
               const std::optional<LineCodes>& answeredAt = std::nullopt);

// Watch rows: a reading, a station that did not answer, or an event of the port (station 0). A reading
// of another module than the station's first answer is marked: status "other module" (CSV, JSON), a
// tag other_module=true (InfluxDB, a series of its own), "[other module]" (text). CSV rows are poll
// rows (poll_row.h), the rows of the live monitor's log.
QString WatchHeader(Format format); // empty when the format has none
QString WatchRow(Format format, const QDateTime& time, const client::ModuleReading& reading, const QString& port,
                 bool otherModule = false);
// `status`: one of poll_status's words (poll_row.h).
QString WatchFailure(Format format, const QDateTime& time, std::uint8_t station, std::string_view status,
                     const QString& message);

QJsonObject FoundJson(const client::FoundModule& module);
QStringList FoundCsvHeader();
QString FoundCsvRow(const client::FoundModule& module);
QString FoundText(const client::FoundModule& module);

QJsonObject OutcomeJson(const client::SettingsOutcome& outcome);
QString OutcomeText(const client::SettingsOutcome& outcome);

QString CsvLine(const QStringList& fields);
// A JSON document as text: compact for one line, indented otherwise.
QString JsonText(const QJsonValue& value, bool compact = false);

// Writes text to a stream and flushes it, so that nothing written is lost if the program ends.
class Sink {
public:
    explicit Sink(std::FILE* file) : m_file(file) {}
    // False once a write failed (disk full, closed pipe); errorText says why.
    bool Write(const QString& text);
    bool ok() const { return m_ok; }
    const QString& errorText() const { return m_error; }

private:
    std::FILE* m_file;
    bool m_ok = true;
    QString m_error;
};

} // namespace mv61q::cli
