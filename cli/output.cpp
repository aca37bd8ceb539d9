/*
 * Turns module readings, scan finds, setting changes and watch polls into text, JSON, CSV or
 * InfluxDB line protocol, and writes finished text to a C stream. The reading formatters first
 * pair the stored station and line registers with the values the module answered at, then emit the
 * parts the requested item covers and the reading holds. Header and row functions build their
 * columns separately and must keep the same order. The formatters keep no state between calls; the
 * sink does, and after one failed write it refuses the rest.
 */
#include "output.h"

#include "poll_row.h"
#include "registers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

namespace mv61q::cli {

namespace {

using client::Item;
using client::ModuleReading;

bool Covers(Item item, Item part) {
    return item == Item::All || item == part;
}

// The length is passed along because a string_view need not end in a null character.
QString Latin(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes tenths, not degrees: 253 stands for 25.3.
QString Tenths(int tenths) {
    return QString::fromStdString(OneDecimalText(tenths));
}

// A temperature as text ("25.0", "open") and in a CSV field (empty when open).
QString TemperatureText(const Temperature& t, const QString& open = QStringLiteral("open")) {
    return t.IsOpen() ? open : Tenths(t.raw);
}

// An open input becomes null rather than being dropped, so in an array the position still tells
// the channel. A raw 253 becomes 25.3.
QJsonValue TemperatureJson(const Temperature& t) {
    return t.IsOpen() ? QJsonValue(QJsonValue::Null) : QJsonValue(t.raw / 10.0);
}

// An unknown code stays visible: code 7, if it had no letter, would show as "?7".
QString TypeText(std::uint16_t code) {
    const auto letter = TypeLetterOfCode(code);
    return letter ? QString(QChar::fromLatin1(*letter)) : QStringLiteral("?%1").arg(code);
}

// A code without a known rate gives null; ReadingJson then adds the raw code of the rate in force
// under its own key.
QJsonValue BaudJson(std::uint16_t code) {
    const auto rate = BaudRateOfCode(code);
    return rate ? QJsonValue(*rate) : QJsonValue(QJsonValue::Null);
}

QString BaudText(std::uint16_t code) {
    const auto rate = BaudRateOfCode(code);
    return rate ? QString::number(*rate) : QStringLiteral("unsupported (code %1)").arg(code);
}

QJsonValue StopBitsJson(std::uint16_t code) {
    const auto name = StopBitsName(code);
    return name.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Latin(name).toDouble());
}

// An empty name means the code is not known, and the number is shown in its place, as in "code 9".
QString NameOr(std::string_view name, std::uint16_t code) {
    return name.empty() ? QStringLiteral("code %1").arg(code) : Latin(name);
}

// A station or line register: the value in force where the module answered, and the stored value when
// it differs (the module takes it at its next restart).
struct Setting {
    // Empty when the register was not read, even if the answering value is known. Callers test
    // this before they show the setting.
    std::optional<std::uint16_t> inForce;
    // Set only when both values are known and differ.
    std::optional<std::uint16_t> pending;
};

// With 9 stored and an answer at 5, the result is 5 in force and 9 pending. With no answering
// value to compare, the stored one counts as in force and nothing is pending.
Setting Stored(const std::optional<std::uint16_t>& stored, const std::optional<std::uint16_t>& answeredAt) {
    if (!stored || !answeredAt || *answeredAt == *stored)
        return {stored, std::nullopt};
    return {answeredAt, stored};
}

struct Settings {
    Setting station, baud, parity, stopBits;
};

// The station is compared with the address that answered, so a pending station shows up even
// without `line`. Baud, parity and stop bits need `line`; without it their stored values pass as
// in force.
Settings SettingsOf(const ModuleReading& reading, const std::optional<LineCodes>& line) {
    // The member pointer picks one code out of the line, so one lambda serves baud, parity and
    // stop bits.
    const auto at = [&line](std::uint16_t LineCodes::*code) {
        return line ? std::optional<std::uint16_t>((*line).*code) : std::nullopt;
    };
    return {Stored(reading.station, reading.answered), Stored(reading.baudCode, at(&LineCodes::baud)),
            Stored(reading.parityCode, at(&LineCodes::parity)), Stored(reading.stopBitsCode, at(&LineCodes::stopBits))};
}

// Decides whether CSV output has a "pending" column. CsvHeader and CsvRow both ask here, which
// keeps that column in step.
bool CoversLine(Item item) {
    return item == Item::All || item == Item::Station || item == Item::Baud || item == Item::Parity ||
           item == Item::StopBits;
}

// A named function because the `text` parameters below are plain function pointers, and
// QString::number is overloaded.
QString StationText(std::uint16_t station) {
    return QString::number(station);
}

// "station 9; baud 19200": what the covered registers hold for the next restart.
QString PendingText(const Settings& settings, Item item) {
    QStringList parts;
    // `text` is a function pointer; the lambdas passed below convert to one because they capture
    // nothing.
    const auto add = [&](Item part, const char* name, const Setting& setting, QString (*text)(std::uint16_t)) {
        if (Covers(item, part) && setting.pending)
            parts << QLatin1String(name) + u' ' + text(*setting.pending);
    };
    add(Item::Station, "station", settings.station, StationText);
    add(Item::Baud, "baud", settings.baud, BaudText);
    add(Item::Parity, "parity", settings.parity, [](std::uint16_t c) { return NameOr(ParityName(c), c); });
    add(Item::StopBits, "stop bits", settings.stopBits, [](std::uint16_t c) { return NameOr(StopBitsName(c), c); });
    // Empty when nothing is pending, which leaves the CSV field blank. Semicolons keep several
    // settings inside one field without quoting.
    return parts.join(QStringLiteral("; "));
}

// "9600" or "9600, 19200 pending (taken at the next restart)".
QString SettingText(const Setting& setting, QString (*text)(std::uint16_t)) {
    // Dereferenced without a test: the caller must have checked that `inForce` is set.
    QString shown = text(*setting.inForce);
    if (setting.pending)
        shown += QStringLiteral(", %1 pending (taken at the next restart)").arg(text(*setting.pending));
    return shown;
}

// Keeps channel order. The array size is fixed at 8, so a register block of another length will
// not compile here. `text` may be a function or a lambda.
template <typename T, typename F> QStringList Each(const std::array<T, 8>& values, F text) {
    QStringList list;
    for (const T& value : values)
        list << text(value);
    return list;
}

// Quotes a field only if it holds a comma, a quote or a line feed: a,"b" becomes "a,""b""".
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on; the other way round would double the
    // outer pair too.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A watch row of the poll row's layout, without values yet.
PollRowFields WatchPollRow(const QDateTime& time, int station, std::string_view status) {
    // The time travels as UTC milliseconds plus the zone's offset in seconds. WatchFailure uses
    // the row as it is; WatchRow fills in the values.
    return {time.toMSecsSinceEpoch(), time.offsetFromUtc(), station, std::nullopt, status};
}

// InfluxDB line protocol escapes commas, blanks and equals signs in tag values.
QString InfluxTag(QString text) {
    for (const char* special : {",", " ", "="})
        text.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    return text;
}

// Counts from 1, giving ch1, ch2 and so on, the same channel numbers the InfluxDB fields carry.
QStringList Numbered(const QString& stem) {
    QStringList names;
    for (int channel = 1; channel <= reg::Channels; ++channel)
        names << stem + QString::number(channel);
    return names;
}

} // namespace

QString IsoTime(const QDateTime& time) {
    // The namespace must be spelled out: inside cli this function hides the outer one of the same
    // name.
    return QString::fromStdString(mv61q::IsoTime(time.toMSecsSinceEpoch(), time.offsetFromUtc()));
}

// A key appears only if the item covers it and the register was read, so a missing key means "not
// read", not "zero". The station is the exception and is always there.
QJsonObject ReadingJson(const ModuleReading& reading, Item item, const std::optional<LineCodes>& answeredAt) {
    const Settings settings = SettingsOf(reading, answeredAt);
    // This is the address that answered; WatchRow later replaces it with the one asked.
    QJsonObject object{{QStringLiteral("station"), reading.answered}};
    if (Covers(item, Item::Temperatures) && reading.temperatures) {
        QJsonArray values;
        for (const Temperature& t : *reading.temperatures)
            values.append(TemperatureJson(t));
        object.insert(QStringLiteral("temperatures"), values);
    }
    if (Covers(item, Item::Types) && reading.types)
        object.insert(QStringLiteral("types"), QJsonArray::fromStringList(Each(*reading.types, TypeText)));
    if (Covers(item, Item::Offsets) && reading.offsets) {
        QJsonArray values;
        // Offsets are signed tenths: -5 becomes -0.5.
        for (std::int16_t offset : *reading.offsets)
            values.append(offset / 10.0);
        object.insert(QStringLiteral("offsets"), values);
    }
    const auto parityJson = [](std::uint16_t code) { return QJsonValue(NameOr(ParityName(code), code)); };
    // Collected apart and inserted only if something is in it, so the presence of "pending" alone
    // tells that a restart is outstanding.
    QJsonObject pending;
    // Only the pending address is needed here, because the one in force already stands under
    // "station".
    if (Covers(item, Item::Station) && settings.station.pending)
        pending.insert(QStringLiteral("station"), *settings.station.pending);
    if (Covers(item, Item::Baud) && settings.baud.inForce) {
        object.insert(QStringLiteral("baud"), BaudJson(*settings.baud.inForce));
        // An unsupported rate has just been written as null, which would lose the code, so the
        // code gets its own key.
        if (!BaudRateOfCode(*settings.baud.inForce))
            object.insert(QStringLiteral("baud_code"), *settings.baud.inForce);
        if (settings.baud.pending)
            pending.insert(QStringLiteral("baud"), BaudJson(*settings.baud.pending));
    }
    if (Covers(item, Item::Parity) && settings.parity.inForce) {
        object.insert(QStringLiteral("parity"), parityJson(*settings.parity.inForce));
        if (settings.parity.pending)
            pending.insert(QStringLiteral("parity"), parityJson(*settings.parity.pending));
    }
    if (Covers(item, Item::StopBits) && settings.stopBits.inForce) {
        object.insert(QStringLiteral("stop_bits"), StopBitsJson(*settings.stopBits.inForce));
        if (settings.stopBits.pending)
            pending.insert(QStringLiteral("stop_bits"), StopBitsJson(*settings.stopBits.pending));
    }
    if (!pending.isEmpty())
        object.insert(QStringLiteral("pending"), pending);
    if (Covers(item, Item::Id) && reading.id)
        object.insert(QStringLiteral("id"), *reading.id);
    if (Covers(item, Item::ModuleTemperature) && reading.moduleTemperature)
        object.insert(QStringLiteral("module_temperature"), TemperatureJson(*reading.moduleTemperature));
    return object;
}

// One line per covered part, each starting with the station so that it can be read alone. If
// nothing covered was read, the result is a single line feed.
QString ReadingText(const ModuleReading& reading, Item item, const std::optional<LineCodes>& answeredAt) {
    const Settings settings = SettingsOf(reading, answeredAt);
    const QString head = QStringLiteral("station %1 ").arg(reading.answered);
    QStringList lines;
    if (Covers(item, Item::Temperatures) && reading.temperatures)
        lines << head + QStringLiteral("temperatures (°C): ") +
                     Each(*reading.temperatures, [](const Temperature& t) { return TemperatureText(t); }).join(' ');
    if (Covers(item, Item::Types) && reading.types)
        lines << head + QStringLiteral("types: ") + Each(*reading.types, TypeText).join(' ');
    if (Covers(item, Item::Offsets) && reading.offsets)
        lines << head + QStringLiteral("offsets (°C): ") + Each(*reading.offsets, [](std::int16_t v) { return Tenths(v); }).join(' ');
    // The address is the head's; all items name it again only when another one waits for a restart.
    if ((item == Item::Station || (item == Item::All && settings.station.pending)) && settings.station.inForce)
        lines << head + QStringLiteral("address: ") + SettingText(settings.station, StationText);
    if (Covers(item, Item::Baud) && settings.baud.inForce)
        lines << head + QStringLiteral("baud: ") + SettingText(settings.baud, BaudText);
    if (Covers(item, Item::Parity) && settings.parity.inForce)
        lines << head + QStringLiteral("parity: ") +
                     SettingText(settings.parity, [](std::uint16_t c) { return NameOr(ParityName(c), c); });
    if (Covers(item, Item::StopBits) && settings.stopBits.inForce)
        lines << head + QStringLiteral("stop bits: ") +
                     SettingText(settings.stopBits, [](std::uint16_t c) { return NameOr(StopBitsName(c), c); });
    if (Covers(item, Item::Id) && reading.id)
        lines << head + QStringLiteral("id: %1").arg(*reading.id);
    if (Covers(item, Item::ModuleTemperature) && reading.moduleTemperature)
        lines << head + QStringLiteral("module temperature (°C): ") + TemperatureText(*reading.moduleTemperature);
    return lines.join('\n') + '\n';
}

// The columns depend on the item alone, never on what a module answered, so one header fits all
// rows of a run. Any new column must go in at the same place in CsvRow.
QStringList CsvHeader(Item item) {
    QStringList header{QStringLiteral("time"), QStringLiteral("station")};
    if (Covers(item, Item::Temperatures))
        header << Numbered(QStringLiteral("ch"));
    if (Covers(item, Item::ModuleTemperature))
        header << QStringLiteral("module");
    if (Covers(item, Item::Types))
        header << Numbered(QStringLiteral("type"));
    if (Covers(item, Item::Offsets))
        header << Numbered(QStringLiteral("offset"));
    if (Covers(item, Item::Baud))
        header << QStringLiteral("baud");
    if (Covers(item, Item::Parity))
        header << QStringLiteral("parity");
    if (Covers(item, Item::StopBits))
        header << QStringLiteral("stop_bits");
    if (Covers(item, Item::Id))
        header << QStringLiteral("id");
    if (CoversLine(item))
        header << QStringLiteral("pending");
    return header;
}

// Follows CsvHeader's tests in the same order. A part that was not read still yields its blank
// fields; otherwise the later columns would slide to the left.
QString CsvRow(const QDateTime& time, const ModuleReading& reading, Item item, const std::optional<LineCodes>& answeredAt) {
    const Settings settings = SettingsOf(reading, answeredAt);
    QStringList row{IsoTime(time), QString::number(reading.answered)};
    // Calls `text` only when there is a value, and gives an empty field otherwise.
    const auto optional = [](const auto& value, auto text) { return value ? text(*value) : QString(); };
    // Open channels are written as empty too, so in CSV an open input and an unread one look the
    // same.
    if (Covers(item, Item::Temperatures))
        row << (reading.temperatures
                    ? Each(*reading.temperatures, [](const Temperature& t) { return TemperatureText(t, {}); })
                    : QStringList(reg::Channels, QString()));
    if (Covers(item, Item::ModuleTemperature))
        row << optional(reading.moduleTemperature, [](const Temperature& t) { return TemperatureText(t, {}); });
    if (Covers(item, Item::Types))
        row << (reading.types ? Each(*reading.types, TypeText) : QStringList(reg::Channels, QString()));
    if (Covers(item, Item::Offsets))
        row << (reading.offsets ? Each(*reading.offsets, [](std::int16_t v) { return Tenths(v); })
                                : QStringList(reg::Channels, QString()));
    if (Covers(item, Item::Baud))
        row << optional(settings.baud.inForce, BaudText);
    if (Covers(item, Item::Parity))
        row << optional(settings.parity.inForce, [](std::uint16_t c) { return NameOr(ParityName(c), c); });
    if (Covers(item, Item::StopBits))
        row << optional(settings.stopBits.inForce, [](std::uint16_t c) { return NameOr(StopBitsName(c), c); });
    if (Covers(item, Item::Id))
        row << optional(reading.id, [](std::uint16_t id) { return QString::number(id); });
    // Asks with the same condition as the header, and may add an empty field when no setting
    // waits.
    if (CoversLine(item))
        row << PendingText(settings, item);
    return CsvLine(row);
}

// Only CSV has a header; for the other formats the empty string makes Sink::Write do nothing.
QString WatchHeader(Format format) {
    return format == Format::Csv ? QString::fromStdString(PollCsvHeader()) + u'\n' : QString();
}

// The reading must hold both the channel temperatures and the module temperature, as they are
// dereferenced untested. Rows are filed under the station asked, not the one that answered, so a
// series keeps its name; `otherModule` marks the row instead.
QString WatchRow(Format format, const QDateTime& time, const ModuleReading& reading, const QString& port,
                 bool otherModule) {
    const QString other = Latin(poll_status::OtherModule);
    switch (format) {
    case Format::Csv: {
        PollRowFields row = WatchPollRow(time, reading.asked, otherModule ? poll_status::OtherModule : poll_status::Ok);
        // WatchPollRow leaves the values empty, so the array has to be created before anything is
        // stored in it.
        row.values.emplace();
        for (std::size_t channel = 0; channel < reg::Channels; ++channel)
            (*row.values)[channel] = (*reading.temperatures)[channel].raw;
        // The module temperature takes the last slot, behind the channels. Raw tenths go in
        // unchanged, for open inputs as well.
        row.values->back() = reading.moduleTemperature->raw;
        return QString::fromStdString(PollCsvRow(row)) + u'\n';
    }
    case Format::Json: {
        // No line codes are passed, so stored baud, parity and stop bits appear as in force and
        // only a station can be pending.
        QJsonObject object = ReadingJson(reading, Item::All);
        // insert() replaces the key ReadingJson has set.
        object.insert(QStringLiteral("station"), reading.asked);
        object.insert(QStringLiteral("time"), IsoTime(time));
        if (otherModule)
            object.insert(QStringLiteral("status"), other);
        // Compact form puts one object on each line, so a reader can take the stream line by line.
        return JsonText(object, true);
    }
    case Format::Influx: {
        QStringList fields;
        for (int channel = 1; channel <= reg::Channels; ++channel) {
            const Temperature& t = (*reading.temperatures)[static_cast<std::size_t>(channel - 1)];
            // An open channel is left out, since its field would need a number. The others read
            // like ch2=25.3.
            if (!t.IsOpen())
                fields << QStringLiteral("ch%1=%2").arg(channel).arg(Tenths(t.raw));
        }
        if (!reading.moduleTemperature->IsOpen())
            fields << QStringLiteral("module=") + Tenths(reading.moduleTemperature->raw);
        if (fields.isEmpty())
            return {}; // a point needs a field
        // At 1000 ms a point could read "mv61q,port=COM3,station=5 ch1=25.3,module=31.0
        // 1000000000": tags, a blank, fields, a blank, and the time in nanoseconds, hence the
        // factor of a million. The other-module tag brings its own comma, so it joins the tags
        // without leaving a gap when absent.
        return QStringLiteral("mv61q,port=%1,station=%2%3 %4 %5\n")
            .arg(InfluxTag(port))
            .arg(reading.asked)
            .arg(otherModule ? QStringLiteral(",other_module=true") : QString(), fields.join(','))
            .arg(time.toMSecsSinceEpoch() * 1000000LL);
    }
    case Format::Text:
        break;
    }
    // Text is handled after the switch, so the function ends in a return. Open channels show as
    // "open", which keeps every channel at its place in the line.
    return QStringLiteral("%1 station %2 (°C): %3 | module %4%5\n")
        .arg(IsoTime(time))
        .arg(reading.asked)
        .arg(Each(*reading.temperatures, [](const Temperature& t) { return TemperatureText(t); }).join(' '),
             TemperatureText(*reading.moduleTemperature), otherModule ? QStringLiteral(" [other module]") : QString());
}

// Station 0 is treated as no particular station. CSV carries the status without the message, text
// the message without the status, and JSON both.
QString WatchFailure(Format format, const QDateTime& time, std::uint8_t station, std::string_view status,
                     const QString& message) {
    const QString stationText = station != 0 ? QString::number(station) : QString();
    switch (format) {
    case Format::Csv:
        // The row goes out without values, and a station of 0 is passed on as it is.
        return QString::fromStdString(PollCsvRow(WatchPollRow(time, station, status))) + u'\n';
    case Format::Json: {
        QJsonObject object{{QStringLiteral("time"), IsoTime(time)},
                           {QStringLiteral("status"), Latin(status)},
                           {QStringLiteral("message"), message}};
        // Without a station the key is left out rather than written as 0.
        if (station != 0)
            object.insert(QStringLiteral("station"), station);
        return JsonText(object, true);
    }
    case Format::Influx:
        return {}; // a gap in a time series is simply no points
    case Format::Text:
        break;
    }
    return station != 0 ? QStringLiteral("%1 station %2: %3\n").arg(IsoTime(time), stationText, message)
                        : QStringLiteral("%1 %2\n").arg(IsoTime(time), message);
}

// A module that gave no ID gets null here, a blank field in CSV and "(refused)" in text.
QJsonObject FoundJson(const client::FoundModule& module) {
    return {{QStringLiteral("port"), QString::fromStdString(module.port)},
            {QStringLiteral("baud"), BaudJson(module.line.baud)},
            {QStringLiteral("parity"), Latin(ParityName(module.line.parity))},
            {QStringLiteral("stop_bits"), StopBitsJson(module.line.stopBits)},
            {QStringLiteral("station"), module.station},
            {QStringLiteral("id"), module.id ? QJsonValue(*module.id) : QJsonValue(QJsonValue::Null)}};
}

// The order must match the fields FoundCsvRow lists.
QStringList FoundCsvHeader() {
    return {QStringLiteral("port"),     QStringLiteral("baud"),    QStringLiteral("parity"),
            QStringLiteral("stop_bits"), QStringLiteral("station"), QStringLiteral("id")};
}

QString FoundCsvRow(const client::FoundModule& module) {
    return CsvLine({QString::fromStdString(module.port), BaudText(module.line.baud), Latin(ParityName(module.line.parity)),
                    Latin(StopBitsName(module.line.stopBits)), QString::number(module.station),
                    module.id ? QString::number(*module.id) : QString()});
}

QString FoundText(const client::FoundModule& module) {
    return QStringLiteral("%1 %2 station %3 ID %4\n")
        .arg(QString::fromStdString(module.port), QString::fromStdString(DescribeLine(module.line)))
        .arg(module.station)
        .arg(module.id ? QString::number(*module.id) : QStringLiteral("(refused)"));
}

// The top-level keys describe the module after the change; "was" holds the address and line from
// before it.
QJsonObject OutcomeJson(const client::SettingsOutcome& outcome) {
    return {{QStringLiteral("station"), outcome.station},
            {QStringLiteral("baud"), BaudJson(outcome.line.baud)},
            {QStringLiteral("parity"), Latin(ParityName(outcome.line.parity))},
            {QStringLiteral("stop_bits"), StopBitsJson(outcome.line.stopBits)},
            {QStringLiteral("id"), outcome.id},
            {QStringLiteral("restarted"), outcome.restarted},
            {QStringLiteral("written"), QJsonArray::fromStringList(outcome.written)},
            {QStringLiteral("was"), QJsonObject{{QStringLiteral("station"), outcome.oldStation},
                                                {QStringLiteral("baud"), BaudJson(outcome.oldLine.baud)},
                                                {QStringLiteral("parity"), Latin(ParityName(outcome.oldLine.parity))},
                                                {QStringLiteral("stop_bits"), StopBitsJson(outcome.oldLine.stopBits)}}}};
}

QString OutcomeText(const client::SettingsOutcome& outcome) {
    const QString now = QStringLiteral("the module (ID %1) now answers at station %2, %3")
                            .arg(outcome.id)
                            .arg(outcome.station)
                            .arg(QString::fromStdString(DescribeLine(outcome.line)));
    // Looks for this exact entry in the list of written items, so the wording must stay the same
    // where the entry is added. After a reset the sentence leaves out the old address and line.
    if (outcome.written.contains(QStringLiteral("communication reset")))
        return now + QStringLiteral(" after the communication reset\n");
    return now + QStringLiteral(" (was station %1, %2)%3\n")
                     .arg(outcome.oldStation)
                     .arg(QString::fromStdString(DescribeLine(outcome.oldLine)),
                          outcome.restarted ? QStringLiteral("; it was restarted to take the new settings") : QString());
}

// Fields are quoted one by one before joining, so the separating commas themselves stay bare. The
// line feed is included; callers must not add another.
QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(',') + '\n';
}

// Takes an array or an object; any other value goes through toObject() and comes out as an empty
// object.
QString JsonText(const QJsonValue& value, bool compact) {
    const auto format = compact ? QJsonDocument::Compact : QJsonDocument::Indented;
    QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(format)
                                      : QJsonDocument(value.toObject()).toJson(format);
    // Qt ends indented JSON with a line feed but not compact JSON; this evens them out so that
    // output always ends in one.
    if (!text.endsWith('\n'))
        text += '\n';
    return QString::fromUtf8(text);
}

// The first failure sticks: later calls write nothing and return false, and the first error text
// is kept. Empty text returns the present state without touching the file.
bool Sink::Write(const QString& text) {
    if (!m_ok || text.isEmpty())
        return m_ok;
    // Sizes below are counted in bytes, not characters: the degree sign takes two in UTF-8.
    const QByteArray bytes = text.toUtf8();
    // A short write counts as failure. Flushing every time brings out errors that buffering would
    // hide until later, such as a full disk, and lets a watching reader see each row at once.
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_file) !=
            static_cast<std::size_t>(bytes.size()) ||
        std::fflush(m_file) != 0) {
        m_ok = false;
        // errno is read before any other library call could change it, and its message comes in
        // the system's local encoding.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    return m_ok;
}

} // namespace mv61q::cli
