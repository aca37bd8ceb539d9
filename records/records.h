#pragma once

// What the records keep, as plain values. Times are kept in UTC; a record that goes through the local
// queue is identified by its `uid`, so that writing it twice (a queue replayed after a crash) keeps
// it once.

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace mv61q::records {

// A module seen: where it was last reached and its configuration as last read.
struct ModuleSeen {
    int moduleId = 0;
    QDateTime time;
    QString port;     // as the user names it ("COM3", "/dev/ttyUSB0", "tcp://...")
    QString line;     // "9600 8N1"
    int station = 0;
    QString config;   // JSON: types, offsets (°C), station, line as last read; empty: not read this time
};

// One write to a module, as it went.
struct WriteRecord {
    QString uid;
    QDateTime time;
    QString osUser;
    QString program;  // "mv61q-cli", "mv61q", "mv61q-gateway"
    QString activity; // what the user asked for: "write", "profile apply", "calibration", ...
    QString port;
    QString line;
    int station = 0;
    std::optional<int> moduleId;
    QString what;      // "offset 3", "baud", "restart"
    QString before;    // the value read before the write, "" when it was not read
    QString written;
    QString readBack;  // the value read afterwards, "" when it was not read back
    QString outcome;   // see Outcome below
    QString detail;    // the error, when there was one
};

// The outcomes of a write.
namespace outcome {
inline const QString Written = QStringLiteral("written");       // answered, and read back as written
inline const QString Answered = QStringLiteral("answered");     // answered; not read back afterwards
inline const QString Differs = QStringLiteral("differs");       // answered, but reads back another value
inline const QString Refused = QStringLiteral("refused");       // the module refused it (exception)
inline const QString NoAnswer = QStringLiteral("no answer");    // sent without an answer: may or may not be taken
inline const QString Failed = QStringLiteral("failed");         // not sent through (port lost, ...)
} // namespace outcome

// A reference standard, from its calibration certificate.
struct ReferenceStandard {
    QString uid;
    QString name;
    QString serial;
    QString certificate;
    QDate calibratedOn;
    QDate validUntil;
    double expandedUncertainty = 0; // °C
    double coverageFactor = 2.0;
};

struct CalibrationChannel {
    int channel = 0;
    QString type;
    int samples = 0;
    std::optional<double> mean, stdDev;
    std::optional<double> asFound;   // mean at the old offset − reference
    double oldOffset = 0;
    std::optional<double> newOffset;
    std::optional<double> asLeft;    // from the confirmation samples (as found when left unadjusted)
    std::optional<double> confirmationMean;
    std::optional<double> driftPerMinute; // the drift the stability term is taken from
    double samplingSeconds = 0;           // from the first sample to the last
    double uReference = 0, uResolution = 0, uRepeatability = 0, uStability = 0;
    double expandedU = 0, coverageFactor = 2.0;
    std::optional<double> tolerance;
    QString verdict;    // "pass", "conditional", "fail", "not judged"; "reference" for a reference channel
    QString writeState; // how the new offset was written; "reference" for a reference channel
    QString note;       // why no offset was written, or what went wrong with the write
};

struct CalibrationRecord {
    QString uid;
    QString certificateNumber;
    QDateTime time;
    std::optional<int> moduleId;
    QString port;
    QString line;
    int station = 0;
    ReferenceStandard reference;   // as it was when used; no name: none was named
    bool expiredReferenceAllowed = false;
    std::optional<double> referenceTemperature;  // typed, or the reference channel's mean
    std::optional<int> referenceChannel;
    std::optional<double> confirmationReference; // the reference channel's mean while confirming
    QString outcome;               // "completed", or "stopped: " and why
    std::optional<double> ambient; // °C
    QString operatorName;
    QString method;
    QString toleranceRule;
    QString decisionRule;
    QString osUser;
    QString program;
    std::vector<CalibrationChannel> channels;
};

// A module's calibration interval.
struct DueInterval {
    int moduleId = 0;
    int months = 12;
};
inline constexpr int DefaultDueMonths = 12;

using Record = std::variant<ModuleSeen, WriteRecord, ReferenceStandard, CalibrationRecord, DueInterval>;

// As one JSON object and back, for the local queue. Nothing back for an object that is not a record.
QJsonObject ToJson(const Record& record);
std::optional<Record> FromJson(const QJsonObject& json);

// A new unique id for a record.
QString NewUid();
// The operating-system user running this program.
QString OsUser();
// "C-20261214-172528-4660": a certificate number from the time (UTC) and the module's ID.
QString NewCertificateNumber(const QDateTime& time, std::optional<int> moduleId);

} // namespace mv61q::records
