#include "output.h"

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

QString Latin(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString Tenths(int tenths) {
    return QString::number(tenths / 10.0, 'f', 1);
}

// A temperature as text ("25.0", "open") and in a CSV field (empty when open).
QString TemperatureText(const Temperature& t, const QString& open = QStringLiteral("open")) {
    return t.IsOpen() ? open : Tenths(t.raw);
}

QJsonValue TemperatureJson(const Temperature& t) {
    return t.IsOpen() ? QJsonValue(QJsonValue::Null) : QJsonValue(t.raw / 10.0);
}

QString TypeText(std::uint16_t code) {
    const auto letter = TypeLetterOfCode(code);
    return letter ? QString(QChar::fromLatin1(*letter)) : QStringLiteral("?%1").arg(code);
}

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

QString NameOr(std::string_view name, std::uint16_t code) {
    return name.empty() ? QStringLiteral("code %1").arg(code) : Latin(name);
}

int StationOf(const ModuleReading& reading) {
    return reading.station ? *reading.station : reading.answered;
}

template <typename T, typename F> QStringList Each(const std::array<T, 8>& values, F text) {
    QStringList list;
    for (const T& value : values)
        list << text(value);
    return list;
}

QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// InfluxDB line protocol escapes commas, blanks and equals signs in tag values.
QString InfluxTag(QString text) {
    for (const char* special : {",", " ", "="})
        text.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    return text;
}

QStringList Numbered(const QString& stem) {
    QStringList names;
    for (int channel = 1; channel <= reg::Channels; ++channel)
        names << stem + QString::number(channel);
    return names;
}

} // namespace

QString IsoTime(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject ReadingJson(const ModuleReading& reading, Item item) {
    QJsonObject object{{QStringLiteral("station"), StationOf(reading)}};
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
        for (std::int16_t offset : *reading.offsets)
            values.append(offset / 10.0);
        object.insert(QStringLiteral("offsets"), values);
    }
    if (Covers(item, Item::Baud) && reading.baudCode) {
        object.insert(QStringLiteral("baud"), BaudJson(*reading.baudCode));
        if (!BaudRateOfCode(*reading.baudCode))
            object.insert(QStringLiteral("baud_code"), *reading.baudCode);
    }
    if (Covers(item, Item::Parity) && reading.parityCode)
        object.insert(QStringLiteral("parity"), NameOr(ParityName(*reading.parityCode), *reading.parityCode));
    if (Covers(item, Item::StopBits) && reading.stopBitsCode)
        object.insert(QStringLiteral("stop_bits"), StopBitsJson(*reading.stopBitsCode));
    if (Covers(item, Item::Id) && reading.id)
        object.insert(QStringLiteral("id"), *reading.id);
    if (Covers(item, Item::ModuleTemperature) && reading.moduleTemperature)
        object.insert(QStringLiteral("module_temperature"), TemperatureJson(*reading.moduleTemperature));
    return object;
}

QString ReadingText(const ModuleReading& reading, Item item) {
    const QString head = QStringLiteral("station %1 ").arg(StationOf(reading));
    QStringList lines;
    if (Covers(item, Item::Temperatures) && reading.temperatures)
        lines << head + QStringLiteral("temperatures (°C): ") +
                     Each(*reading.temperatures, [](const Temperature& t) { return TemperatureText(t); }).join(' ');
    if (Covers(item, Item::Types) && reading.types)
        lines << head + QStringLiteral("types: ") + Each(*reading.types, TypeText).join(' ');
    if (Covers(item, Item::Offsets) && reading.offsets)
        lines << head + QStringLiteral("offsets (°C): ") + Each(*reading.offsets, [](std::int16_t v) { return Tenths(v); }).join(' ');
    if (item == Item::Station && reading.station)
        lines << head + QStringLiteral("address: %1").arg(*reading.station);
    if (Covers(item, Item::Baud) && reading.baudCode)
        lines << head + QStringLiteral("baud: ") + BaudText(*reading.baudCode);
    if (Covers(item, Item::Parity) && reading.parityCode)
        lines << head + QStringLiteral("parity: ") + NameOr(ParityName(*reading.parityCode), *reading.parityCode);
    if (Covers(item, Item::StopBits) && reading.stopBitsCode)
        lines << head + QStringLiteral("stop bits: ") + NameOr(StopBitsName(*reading.stopBitsCode), *reading.stopBitsCode);
    if (Covers(item, Item::Id) && reading.id)
        lines << head + QStringLiteral("id: %1").arg(*reading.id);
    if (Covers(item, Item::ModuleTemperature) && reading.moduleTemperature)
        lines << head + QStringLiteral("module temperature (°C): ") + TemperatureText(*reading.moduleTemperature);
    return lines.join('\n') + '\n';
}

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
    return header;
}

QString CsvRow(const QDateTime& time, const ModuleReading& reading, Item item) {
    QStringList row{IsoTime(time), QString::number(StationOf(reading))};
    const auto optional = [](const auto& value, auto text) { return value ? text(*value) : QString(); };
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
        row << optional(reading.baudCode, BaudText);
    if (Covers(item, Item::Parity))
        row << optional(reading.parityCode, [](std::uint16_t c) { return NameOr(ParityName(c), c); });
    if (Covers(item, Item::StopBits))
        row << optional(reading.stopBitsCode, [](std::uint16_t c) { return NameOr(StopBitsName(c), c); });
    if (Covers(item, Item::Id))
        row << optional(reading.id, [](std::uint16_t id) { return QString::number(id); });
    return CsvLine(row);
}

QString WatchHeader(Format format) {
    if (format != Format::Csv)
        return {};
    QStringList header = CsvHeader(Item::Temperatures);
    header << QStringLiteral("module") << QStringLiteral("status");
    return CsvLine(header);
}

QString WatchRow(Format format, const QDateTime& time, const ModuleReading& reading, const QString& port,
                 bool otherModule) {
    const QString other = QStringLiteral("other module");
    switch (format) {
    case Format::Csv: {
        QStringList row{IsoTime(time), QString::number(reading.asked)};
        row << Each(*reading.temperatures, [](const Temperature& t) { return TemperatureText(t, {}); });
        row << TemperatureText(*reading.moduleTemperature, {}) << (otherModule ? other : QStringLiteral("ok"));
        return CsvLine(row);
    }
    case Format::Json: {
        QJsonObject object = ReadingJson(reading, Item::All);
        object.insert(QStringLiteral("station"), reading.asked);
        object.insert(QStringLiteral("time"), IsoTime(time));
        if (otherModule)
            object.insert(QStringLiteral("status"), other);
        return JsonText(object, true);
    }
    case Format::Influx: {
        QStringList fields;
        for (int channel = 1; channel <= reg::Channels; ++channel) {
            const Temperature& t = (*reading.temperatures)[static_cast<std::size_t>(channel - 1)];
            if (!t.IsOpen())
                fields << QStringLiteral("ch%1=%2").arg(channel).arg(Tenths(t.raw));
        }
        if (!reading.moduleTemperature->IsOpen())
            fields << QStringLiteral("module=") + Tenths(reading.moduleTemperature->raw);
        if (fields.isEmpty())
            return {}; // a point needs a field
        return QStringLiteral("mv61q,port=%1,station=%2%3 %4 %5\n")
            .arg(InfluxTag(port))
            .arg(reading.asked)
            .arg(otherModule ? QStringLiteral(",other_module=true") : QString(), fields.join(','))
            .arg(time.toMSecsSinceEpoch() * 1000000LL);
    }
    case Format::Text:
        break;
    }
    return QStringLiteral("%1 station %2 (°C): %3 | module %4%5\n")
        .arg(IsoTime(time))
        .arg(reading.asked)
        .arg(Each(*reading.temperatures, [](const Temperature& t) { return TemperatureText(t); }).join(' '),
             TemperatureText(*reading.moduleTemperature), otherModule ? QStringLiteral(" [other module]") : QString());
}

QString WatchFailure(Format format, const QDateTime& time, std::uint8_t station, const QString& status,
                     const QString& message) {
    const QString stationText = station != 0 ? QString::number(station) : QString();
    switch (format) {
    case Format::Csv: {
        QStringList row{IsoTime(time), stationText};
        row << QStringList(reg::Channels + 1, QString()) << status;
        return CsvLine(row);
    }
    case Format::Json: {
        QJsonObject object{{QStringLiteral("time"), IsoTime(time)},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("message"), message}};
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

QJsonObject FoundJson(const client::FoundModule& module) {
    return {{QStringLiteral("port"), QString::fromStdString(module.port)},
            {QStringLiteral("baud"), BaudJson(module.line.baud)},
            {QStringLiteral("parity"), Latin(ParityName(module.line.parity))},
            {QStringLiteral("stop_bits"), StopBitsJson(module.line.stopBits)},
            {QStringLiteral("station"), module.station},
            {QStringLiteral("id"), module.id ? QJsonValue(*module.id) : QJsonValue(QJsonValue::Null)}};
}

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
    if (outcome.written.contains(QStringLiteral("communication reset")))
        return now + QStringLiteral(" after the communication reset\n");
    return now + QStringLiteral(" (was station %1, %2)%3\n")
                     .arg(outcome.oldStation)
                     .arg(QString::fromStdString(DescribeLine(outcome.oldLine)),
                          outcome.restarted ? QStringLiteral("; it was restarted to take the new settings") : QString());
}

QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(',') + '\n';
}

QString JsonText(const QJsonValue& value, bool compact) {
    const auto format = compact ? QJsonDocument::Compact : QJsonDocument::Indented;
    QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(format)
                                      : QJsonDocument(value.toObject()).toJson(format);
    if (!text.endsWith('\n'))
        text += '\n';
    return QString::fromUtf8(text);
}

bool Sink::Write(const QString& text) {
    if (!m_ok || text.isEmpty())
        return m_ok;
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_file) !=
            static_cast<std::size_t>(bytes.size()) ||
        std::fflush(m_file) != 0) {
        m_ok = false;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    return m_ok;
}

} // namespace mv61q::cli
