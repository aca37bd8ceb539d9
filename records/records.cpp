/*
 * Turns records into JSON objects and back, and makes the ids, user names and certificate numbers
 * that records carry. ToJson visits the variant and marks the object with a "kind"; FromJson
 * chooses the type by that word, reads the same keys and gives nothing back when an identifying
 * field is missing or bad. The two directions are written by hand, so a key has to be spelled
 * alike in both: one that differs raises no error and reads back as a default. The functions share
 * no state and need no order of calls.
 */
#include "records.h"

#include <QJsonArray>
#include <QUuid>

#include <cstdlib>
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace mv61q::records {

namespace {

// The JSON of optional numbers: null when there is none.
QJsonValue Number(const std::optional<double>& value) {
    // Null keeps "not measured" apart from a measured 0. A NaN or an infinity also turns into null
    // once the JSON is written as text, so it comes back as no value.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
// The way back, chosen by the argument's type. A missing key gives an undefined value, which is no
// double, so it reads as no value just as null does; so does a number kept as a string.
std::optional<double> Number(const QJsonValue& value) {
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}
QJsonValue Integer(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
std::optional<int> Integer(const QJsonValue& value) {
    return value.isDouble() ? std::optional<int>(value.toInt()) : std::nullopt;
}
// UTC with a closing Z, so the text means the same moment on any computer: 18:25:28.5 at UTC+1
// becomes 17:25:28.500Z. An invalid time becomes an empty string.
QString Time(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}
// The Z in the text makes the result a UTC time again. Missing or malformed text gives an invalid
// QDateTime, which FromJson tests for with isValid.
QDateTime Time(const QJsonValue& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// Leaves out "kind", because the same object also stands inside a calibration; the visitor adds it
// for a reference that is a record of its own. Dates carry no time or zone, and an invalid date
// becomes an empty string that reads back as invalid.
QJsonObject ReferenceJson(const ReferenceStandard& r) {
    return {{QStringLiteral("uid"), r.uid},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("serial"), r.serial},
            {QStringLiteral("certificate"), r.certificate},
            {QStringLiteral("calibrated_on"), r.calibratedOn.toString(Qt::ISODate)},
            {QStringLiteral("valid_until"), r.validUntil.toString(Qt::ISODate)},
            {QStringLiteral("expanded_uncertainty"), r.expandedUncertainty},
            {QStringLiteral("coverage_factor"), r.coverageFactor}};
}

// Checks nothing itself: a calibration may hold a blank reference, while FromJson asks for a uid
// when the reference is the record.
ReferenceStandard ReferenceOf(const QJsonObject& j) {
    ReferenceStandard r;
    r.uid = j[QStringLiteral("uid")].toString();
    r.name = j[QStringLiteral("name")].toString();
    r.serial = j[QStringLiteral("serial")].toString();
    r.certificate = j[QStringLiteral("certificate")].toString();
    r.calibratedOn = QDate::fromString(j[QStringLiteral("calibrated_on")].toString(), Qt::ISODate);
    r.validUntil = QDate::fromString(j[QStringLiteral("valid_until")].toString(), Qt::ISODate);
    r.expandedUncertainty = j[QStringLiteral("expanded_uncertainty")].toDouble();
    // The fallback is the struct's own default, so an object without this key reads like a freshly
    // made ReferenceStandard and not as a factor of 0.
    r.coverageFactor = j[QStringLiteral("coverage_factor")].toDouble(2.0);
    return r;
}

// Optional figures go through Number and may be null; the plain ones always hold a number. A new
// field needs its line here and in ChannelOf, with the same choice of the two forms.
QJsonObject ChannelJson(const CalibrationChannel& c) {
    return {{QStringLiteral("channel"), c.channel},
            {QStringLiteral("type"), c.type},
            {QStringLiteral("samples"), c.samples},
            {QStringLiteral("mean"), Number(c.mean)},
            {QStringLiteral("std_dev"), Number(c.stdDev)},
            {QStringLiteral("as_found"), Number(c.asFound)},
            {QStringLiteral("old_offset"), c.oldOffset},
            {QStringLiteral("new_offset"), Number(c.newOffset)},
            {QStringLiteral("as_left"), Number(c.asLeft)},
            {QStringLiteral("confirmation_mean"), Number(c.confirmationMean)},
            {QStringLiteral("drift_per_minute"), Number(c.driftPerMinute)},
            {QStringLiteral("sampling_seconds"), c.samplingSeconds},
            {QStringLiteral("u_reference"), c.uReference},
            {QStringLiteral("u_resolution"), c.uResolution},
            {QStringLiteral("u_repeatability"), c.uRepeatability},
            {QStringLiteral("u_stability"), c.uStability},
            {QStringLiteral("expanded_u"), c.expandedU},
            {QStringLiteral("coverage_factor"), c.coverageFactor},
            {QStringLiteral("tolerance"), Number(c.tolerance)},
            {QStringLiteral("verdict"), c.verdict},
            {QStringLiteral("write_state"), c.writeState},
            {QStringLiteral("note"), c.note}};
}

// Missing keys leave empty strings, zeros or no value, so a channel is never rejected. The
// coverage factor alone falls back to 2.0, as in the struct.
CalibrationChannel ChannelOf(const QJsonObject& j) {
    CalibrationChannel c;
    c.channel = j[QStringLiteral("channel")].toInt();
    c.type = j[QStringLiteral("type")].toString();
    c.samples = j[QStringLiteral("samples")].toInt();
    c.mean = Number(j[QStringLiteral("mean")]);
    c.stdDev = Number(j[QStringLiteral("std_dev")]);
    c.asFound = Number(j[QStringLiteral("as_found")]);
    c.oldOffset = j[QStringLiteral("old_offset")].toDouble();
    c.newOffset = Number(j[QStringLiteral("new_offset")]);
    c.asLeft = Number(j[QStringLiteral("as_left")]);
    c.confirmationMean = Number(j[QStringLiteral("confirmation_mean")]);
    c.driftPerMinute = Number(j[QStringLiteral("drift_per_minute")]);
    c.samplingSeconds = j[QStringLiteral("sampling_seconds")].toDouble();
    c.uReference = j[QStringLiteral("u_reference")].toDouble();
    c.uResolution = j[QStringLiteral("u_resolution")].toDouble();
    c.uRepeatability = j[QStringLiteral("u_repeatability")].toDouble();
    c.uStability = j[QStringLiteral("u_stability")].toDouble();
    c.expandedU = j[QStringLiteral("expanded_u")].toDouble();
    c.coverageFactor = j[QStringLiteral("coverage_factor")].toDouble(2.0);
    c.tolerance = Number(j[QStringLiteral("tolerance")]);
    c.verdict = j[QStringLiteral("verdict")].toString();
    c.writeState = j[QStringLiteral("write_state")].toString();
    c.note = j[QStringLiteral("note")].toString();
    return c;
}

// One overload for each type in Record. std::visit needs them all, so a type added to the variant
// does not compile until it is handled here; FromJson has no such check and must be extended by
// hand.
struct ToJsonVisitor {
    // A module seen has no uid; its module ID and time are what FromJson insists on.
    QJsonObject operator()(const ModuleSeen& m) const {
        return {{QStringLiteral("kind"), QStringLiteral("module")},
                {QStringLiteral("module_id"), m.moduleId},
                {QStringLiteral("time"), Time(m.time)},
                {QStringLiteral("port"), m.port},
                {QStringLiteral("line"), m.line},
                {QStringLiteral("station"), m.station},
                {QStringLiteral("config"), m.config}};
    }
    // The module ID is optional here, so a write to a module whose ID is not known is kept with
    // null rather than with a made-up number.
    QJsonObject operator()(const WriteRecord& w) const {
        return {{QStringLiteral("kind"), QStringLiteral("write")},
                {QStringLiteral("uid"), w.uid},
                {QStringLiteral("time"), Time(w.time)},
                {QStringLiteral("os_user"), w.osUser},
                {QStringLiteral("program"), w.program},
                {QStringLiteral("activity"), w.activity},
                {QStringLiteral("port"), w.port},
                {QStringLiteral("line"), w.line},
                {QStringLiteral("station"), w.station},
                {QStringLiteral("module_id"), Integer(w.moduleId)},
                {QStringLiteral("what"), w.what},
                {QStringLiteral("before"), w.before},
                {QStringLiteral("written"), w.written},
                {QStringLiteral("read_back"), w.readBack},
                {QStringLiteral("outcome"), w.outcome},
                {QStringLiteral("detail"), w.detail}};
    }
    // The reference's fields lie at the top level beside "kind", where FromJson hands the whole
    // object to ReferenceOf; the extra key is ignored there.
    QJsonObject operator()(const ReferenceStandard& r) const {
        QJsonObject json = ReferenceJson(r);
        json.insert(QStringLiteral("kind"), QStringLiteral("reference"));
        return json;
    }
    QJsonObject operator()(const CalibrationRecord& c) const {
        // The array keeps the order of the channels, and a calibration without channels gives an
        // empty array, which reads back as an empty list.
        QJsonArray channels;
        for (const CalibrationChannel& channel : c.channels)
            channels.append(ChannelJson(channel));
        return {{QStringLiteral("kind"), QStringLiteral("calibration")},
                {QStringLiteral("uid"), c.uid},
                {QStringLiteral("certificate_number"), c.certificateNumber},
                {QStringLiteral("time"), Time(c.time)},
                {QStringLiteral("module_id"), Integer(c.moduleId)},
                {QStringLiteral("port"), c.port},
                {QStringLiteral("line"), c.line},
                {QStringLiteral("station"), c.station},
                {QStringLiteral("reference"), ReferenceJson(c.reference)},
                {QStringLiteral("expired_reference_allowed"), c.expiredReferenceAllowed},
                {QStringLiteral("reference_temperature"), Number(c.referenceTemperature)},
                {QStringLiteral("reference_channel"), Integer(c.referenceChannel)},
                {QStringLiteral("confirmation_reference"), Number(c.confirmationReference)},
                {QStringLiteral("outcome"), c.outcome},
                {QStringLiteral("ambient"), Number(c.ambient)},
                {QStringLiteral("operator"), c.operatorName},
                {QStringLiteral("method"), c.method},
                {QStringLiteral("tolerance_rule"), c.toleranceRule},
                {QStringLiteral("decision_rule"), c.decisionRule},
                {QStringLiteral("os_user"), c.osUser},
                {QStringLiteral("program"), c.program},
                {QStringLiteral("channels"), channels}};
    }
    // Identified by the module ID alone, without uid or time.
    QJsonObject operator()(const DueInterval& d) const {
        return {{QStringLiteral("kind"), QStringLiteral("due_interval")},
                {QStringLiteral("module_id"), d.moduleId},
                {QStringLiteral("months"), d.months}};
    }
};

} // namespace

QJsonObject ToJson(const Record& record) {
    return std::visit(ToJsonVisitor{}, record);
}

// Strict only about the fields that identify a record or place it in time. Other missing fields
// take their defaults, so an object written before a field existed can still be read.
std::optional<Record> FromJson(const QJsonObject& j) {
    const QString kind = j[QStringLiteral("kind")].toString();
    if (kind == QLatin1String("module")) {
        ModuleSeen m;
        // The fallback of -1 tells a missing ID from a real 0: {"module_id": 0} passes the test
        // below, an object without the key does not.
        m.moduleId = j[QStringLiteral("module_id")].toInt(-1);
        m.time = Time(j[QStringLiteral("time")]);
        m.port = j[QStringLiteral("port")].toString();
        m.line = j[QStringLiteral("line")].toString();
        m.station = j[QStringLiteral("station")].toInt();
        m.config = j[QStringLiteral("config")].toString();
        if (m.moduleId < 0 || !m.time.isValid())
            return std::nullopt;
        return m;
    }
    if (kind == QLatin1String("write")) {
        WriteRecord w;
        w.uid = j[QStringLiteral("uid")].toString();
        w.time = Time(j[QStringLiteral("time")]);
        w.osUser = j[QStringLiteral("os_user")].toString();
        w.program = j[QStringLiteral("program")].toString();
        w.activity = j[QStringLiteral("activity")].toString();
        w.port = j[QStringLiteral("port")].toString();
        w.line = j[QStringLiteral("line")].toString();
        w.station = j[QStringLiteral("station")].toInt();
        // No ID is a valid answer here, so it is not part of the test below.
        w.moduleId = Integer(j[QStringLiteral("module_id")]);
        w.what = j[QStringLiteral("what")].toString();
        w.before = j[QStringLiteral("before")].toString();
        w.written = j[QStringLiteral("written")].toString();
        w.readBack = j[QStringLiteral("read_back")].toString();
        w.outcome = j[QStringLiteral("outcome")].toString();
        w.detail = j[QStringLiteral("detail")].toString();
        // The uid is what recognises a record written twice, so a write without one is not
        // accepted.
        if (w.uid.isEmpty() || !w.time.isValid())
            return std::nullopt;
        return w;
    }
    if (kind == QLatin1String("reference")) {
        ReferenceStandard r = ReferenceOf(j);
        if (r.uid.isEmpty())
            return std::nullopt;
        return r;
    }
    if (kind == QLatin1String("calibration")) {
        CalibrationRecord c;
        c.uid = j[QStringLiteral("uid")].toString();
        c.certificateNumber = j[QStringLiteral("certificate_number")].toString();
        c.time = Time(j[QStringLiteral("time")]);
        c.moduleId = Integer(j[QStringLiteral("module_id")]);
        c.port = j[QStringLiteral("port")].toString();
        c.line = j[QStringLiteral("line")].toString();
        c.station = j[QStringLiteral("station")].toInt();
        // A missing or null reference becomes an empty object and so a blank ReferenceStandard;
        // the calibration is still accepted.
        c.reference = ReferenceOf(j[QStringLiteral("reference")].toObject());
        c.expiredReferenceAllowed = j[QStringLiteral("expired_reference_allowed")].toBool();
        c.referenceTemperature = Number(j[QStringLiteral("reference_temperature")]);
        c.referenceChannel = Integer(j[QStringLiteral("reference_channel")]);
        c.confirmationReference = Number(j[QStringLiteral("confirmation_reference")]);
        c.outcome = j[QStringLiteral("outcome")].toString();
        c.ambient = Number(j[QStringLiteral("ambient")]);
        c.operatorName = j[QStringLiteral("operator")].toString();
        c.method = j[QStringLiteral("method")].toString();
        c.toleranceRule = j[QStringLiteral("tolerance_rule")].toString();
        c.decisionRule = j[QStringLiteral("decision_rule")].toString();
        c.osUser = j[QStringLiteral("os_user")].toString();
        c.program = j[QStringLiteral("program")].toString();
        // An entry that is not an object reads as an empty one and adds a channel with default
        // values, so the number of channels stays that of the array.
        for (const QJsonValue& channel : j[QStringLiteral("channels")].toArray())
            c.channels.push_back(ChannelOf(channel.toObject()));
        // The certificate number is required beside the uid, since it names the calibration in its
        // own right.
        if (c.uid.isEmpty() || c.certificateNumber.isEmpty() || !c.time.isValid())
            return std::nullopt;
        return c;
    }
    if (kind == QLatin1String("due_interval")) {
        // The braces fill the fields in the order they are declared, module ID first. A missing
        // month count becomes -1 and is rejected, rather than passing as the struct's 12; 0 is
        // rejected too, and 1 is the shortest interval taken.
        DueInterval d{j[QStringLiteral("module_id")].toInt(-1), j[QStringLiteral("months")].toInt(-1)};
        if (d.moduleId < 0 || d.months < 1)
            return std::nullopt;
        return d;
    }
    // Reached by an unknown kind, and by an object without one, whose kind reads as an empty
    // string.
    return std::nullopt;
}

// A random UUID as 36 characters with hyphens, so programs can make ids without asking the
// database or each other.
QString NewUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Never returns an empty string: each way of finding the name ends in a text that stands in for
// it.
QString OsUser() {
#ifdef _WIN32
    const QString name = qEnvironmentVariable("USERNAME");
    return name.isEmpty() ? QStringLiteral("unknown") : name;
#else
    // Asks the system for the effective user, the one whose rights the process has, before looking
    // at the environment. The entry lies in storage that a later call may overwrite, so the name
    // is copied into a QString at once.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr)
        return QString::fromLocal8Bit(entry->pw_name);
    // A user ID may have no entry in the user database, as in some containers. USER is tried then,
    // and after it the bare number, such as "uid 1000".
    const QString name = qEnvironmentVariable("USER");
    return name.isEmpty() ? QStringLiteral("uid %1").arg(::geteuid()) : name;
#endif
}

// Module 4660 at 17:25:28 UTC on 14 December 2026 gives "C-20261214-172528-4660-" and four more
// characters, the first hex digits of a new UUID in capitals. Without a module ID an X takes its
// place, so the number keeps its five parts.
QString NewCertificateNumber(const QDateTime& time, std::optional<int> moduleId) {
    // Two calibrations of one module within a second still differ by the last part.
    return QStringLiteral("C-%1-%2-%3")
        .arg(time.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")),
             moduleId ? QString::number(*moduleId) : QStringLiteral("X"), NewUid().left(4).toUpper());
}

} // namespace mv61q::records
