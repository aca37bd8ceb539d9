/*
 * Turns bus events and station figures into output text, without keeping state between calls.
 * SniffRow picks the form of an event: EventJson and EventCsv build it field by field, and the
 * text format takes the ready wording of EventText. Exchanges have their own layout in both; other
 * events carry their raw bytes instead. SniffHeader and EventCsv have to agree on ten columns in
 * the same order. FiguresText and FiguresJson give the closing figures from the same list, with
 * times counted in microseconds and shown in milliseconds.
 */
#include "sniff_output.h"

#include "bus_text.h"
#include "codec.h"
#include "output.h"
#include "values.h"

#include <QJsonArray>

namespace mv61q::cli {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString Hex(const Bytes& bytes) {
    return Text(GetHEXString(bytes));
}

// Bus time counts microseconds: 1500 gives 1.5. A missing time becomes null, so the key stays in
// the object and a reader can tell "no time" from 0.
QJsonValue Milliseconds(const std::optional<BusTime>& time) {
    return time ? QJsonValue(static_cast<double>(time->count()) / 1000.0) : QJsonValue(QJsonValue::Null);
}

QString BlockName(Quantity quantity) {
    const std::string_view name = BlockOf(quantity).name;
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// "temperature3", "module-temperature": a value's name in CSV.
QString ValueName(const RegisterValue& value) {
    // Channel 0 means the value belongs to no channel, and the name gets no number.
    return value.channel != 0 ? BlockName(value.quantity) + QString::number(value.channel) : BlockName(value.quantity);
}

// `raw` and `text` are given for each value; `value`, a number in tenths resolved, only for
// temperatures and offsets. `channel` is left out when it is 0.
QJsonObject ValueJson(const RegisterValue& value) {
    // A value without a channel is looked up as channel 1. If the lookup finds no register, 0 is
    // written.
    QJsonObject object{{QStringLiteral("register"), RegisterOf(value.quantity, std::max(value.channel, 1)).value_or(0)},
                       {QStringLiteral("name"), BlockName(value.quantity)},
                       {QStringLiteral("raw"), value.raw},
                       {QStringLiteral("text"), Text(RegisterValueText(value.quantity, value.raw))}};
    if (value.channel != 0)
        object.insert(QStringLiteral("channel"), value.channel);
    const Temperature temperature = Temperature::FromRegister(value.raw);
    // Registers hold tenths: a raw 253 gives 25.3. An open input has no temperature and gives
    // null, not a number that could be taken for a reading.
    if (value.quantity == Quantity::Temperature || value.quantity == Quantity::ModuleTemperature)
        object.insert(QStringLiteral("value"), temperature.IsOpen() ? QJsonValue(QJsonValue::Null)
                                                                    : QJsonValue(temperature.raw / 10.0));
    else if (value.quantity == Quantity::Offset)
        object.insert(QStringLiteral("value"), SignedWord(value.raw) / 10.0);
    return object;
}

QJsonArray ValuesJson(const std::vector<RegisterValue>& values) {
    QJsonArray array;
    for (const RegisterValue& value : values)
        array.append(ValueJson(value));
    return array;
}

// Packs the values into one CSV cell as name=text pairs parted by spaces; no values give an empty
// cell.
QString ValuesCsv(const std::vector<RegisterValue>& values) {
    QStringList tokens;
    for (const RegisterValue& value : values)
        tokens << ValueName(value) + QLatin1Char('=') + Text(RegisterValueText(value.quantity, value.raw));
    return tokens.join(QLatin1Char(' '));
}

// These words appear in both JSON and CSV, so a change here changes what scripts have to match.
// The switch has no default, which lets a compiler warn when a kind is added without a name.
QString EventName(BusEvent::Kind kind) {
    switch (kind) {
    case BusEvent::Kind::Exchange:
        return QStringLiteral("exchange");
    case BusEvent::Kind::UnpairedAnswer:
        return QStringLiteral("unpaired answer");
    case BusEvent::Kind::DamagedFrame:
        return QStringLiteral("damaged frame");
    case BusEvent::Kind::Noise:
        return QStringLiteral("noise");
    case BusEvent::Kind::CoarseTiming:
        return QStringLiteral("coarse timing");
    }
    return {};
}

// Starts with time, event and text, whatever the kind. An exchange then gets its request and
// outcome; other kinds get their bytes and return early.
QJsonObject EventJson(const QDateTime& time, const BusEvent& event) {
    QJsonObject object{{QStringLiteral("time"), IsoTime(time)},
                       {QStringLiteral("event"), EventName(event.kind)},
                       {QStringLiteral("text"), Text(EventText(event))}};
    if (event.kind != BusEvent::Kind::Exchange) {
        // Noise is no frame, so there is no station or function to name.
        if (event.kind != BusEvent::Kind::Noise) {
            object.insert(QStringLiteral("station"), event.station);
            object.insert(QStringLiteral("function"), event.function);
        }
        object.insert(QStringLiteral("bytes"), Hex(event.frame.bytes));
        object.insert(QStringLiteral("length"), static_cast<qint64>(event.length));
        return object;
    }
    // `exchange` is set for this kind only, which is why the other kinds have returned above.
    const Exchange& exchange = *event.exchange;
    const Request& request = exchange.request;
    object.insert(QStringLiteral("station"), request.station);
    object.insert(QStringLiteral("function"), request.function);
    object.insert(QStringLiteral("first"), request.first);
    object.insert(QStringLiteral("count"), request.count);
    // For a write, the words the master sent; a read has none to show.
    if (!request.IsRead()) {
        QJsonArray written;
        for (std::uint16_t word : request.values)
            written.append(word);
        object.insert(QStringLiteral("written"), written);
    }
    object.insert(QStringLiteral("outcome"), Text(std::string(OutcomeName(exchange.outcome))));
    object.insert(QStringLiteral("answer_ms"), Milliseconds(exchange.answerDelay));
    // Given only when another station than the one asked replied: a request to 5 answered by 3
    // gives 3. 0 stands for no known answerer.
    if (exchange.answeredBy != 0 && exchange.answeredBy != request.station)
        object.insert(QStringLiteral("answered_by"), exchange.answeredBy);
    if (exchange.outcome == Outcome::Refused) {
        object.insert(QStringLiteral("exception"), exchange.exceptionCode);
        object.insert(QStringLiteral("error"), Text(std::string(ExceptionName(exchange.exceptionCode))));
    }
    // A refused, damaged or missing answer has no registers to list, so the key is absent then,
    // not an empty array.
    if (exchange.IsRead() && exchange.outcome == Outcome::Answered) {
        QJsonArray registers;
        for (std::uint16_t word : exchange.registers)
            registers.append(word);
        object.insert(QStringLiteral("registers"), registers);
    }
    if (!exchange.values.empty())
        object.insert(QStringLiteral("values"), ValuesJson(exchange.values));
    return object;
}

QString EventCsv(const QDateTime& time, const BusEvent& event) {
    QStringList row{IsoTime(time), EventName(event.kind)};
    if (event.kind != BusEvent::Kind::Exchange) {
        const bool noise = event.kind == BusEvent::Kind::Noise;
        // Five empty cells stand for first, count, outcome, answer_ms and values, so the bytes
        // land in the tenth column, detail.
        row << (noise ? QString() : QString::number(event.station)) << (noise ? QString() : QString::number(event.function))
            << QString() << QString() << QString() << QString() << QString() << Hex(event.frame.bytes);
        return CsvLine(row);
    }
    const Exchange& exchange = *event.exchange;
    const Request& request = exchange.request;
    // The last column holds the name of the exception for a refusal and the raw bytes for a
    // damaged answer; otherwise it stays empty. A damaged outcome has to come with an answer, as
    // it is read without a test.
    QString detail;
    if (exchange.outcome == Outcome::Refused)
        detail = Text(std::string(ExceptionName(exchange.exceptionCode)));
    else if (exchange.outcome == Outcome::Damaged)
        detail = Hex(exchange.answer->bytes);
    // Eight cells after time and event, in the order of SniffHeader. The delay is rounded to one
    // decimal here, 12345 us giving 12.3, while JSON keeps 12.345.
    row << QString::number(request.station) << QString::number(request.function) << QString::number(request.first)
        << QString::number(request.count) << Text(std::string(OutcomeName(exchange.outcome)))
        << (exchange.answerDelay ? QString::number(static_cast<double>(exchange.answerDelay->count()) / 1000.0, 'f', 1)
                                 : QString())
        << ValuesCsv(exchange.values) << detail;
    return CsvLine(row);
}

// Only the median is tested: whoever fills a Spread has to set max whenever median is set.
QString SpreadText(const Spread& spread) {
    if (!spread.median)
        return QStringLiteral("-");
    return Text(MillisecondsText(*spread.median)) + QStringLiteral(" median, ") + Text(MillisecondsText(*spread.max)) +
           QStringLiteral(" max");
}

// Without a median the whole spread is null, not an object of two nulls.
QJsonValue SpreadJson(const Spread& spread) {
    if (!spread.median)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("median"), Milliseconds(spread.median)},
                       {QStringLiteral("max"), Milliseconds(spread.max)}};
}

} // namespace

// The Sniffer writes the result without looking at the format, so the empty string is what keeps
// text and JSON without a header.
QString SniffHeader(Format format) {
    if (format != Format::Csv)
        return {};
    return CsvLine({QStringLiteral("time"), QStringLiteral("event"), QStringLiteral("station"),
                    QStringLiteral("function"), QStringLiteral("first"), QStringLiteral("count"),
                    QStringLiteral("outcome"), QStringLiteral("answer_ms"), QStringLiteral("values"),
                    QStringLiteral("detail")});
}

QString SniffRow(Format format, const QDateTime& time, const BusEvent& event) {
    switch (format) {
    case Format::Json:
        return JsonText(EventJson(time, event), true);
    case Format::Csv:
        return EventCsv(time, event);
    default:
        return IsoTime(time) + QStringLiteral("  ") + Text(EventText(event)) + QLatin1Char('\n');
    }
}

// The heading comes first even when no station was heard, followed then by a line saying so.
QString FiguresText(const std::vector<StationFigures>& stations, double listenedSeconds) {
    QString text = QStringLiteral("figures per station after %1 s of listening:\n").arg(listenedSeconds, 0, 'f', 1);
    if (stations.empty())
        text += QStringLiteral("  no request was heard\n");
    for (const StationFigures& s : stations) {
        // The two spreads go into one arg call, which fills both places at once.
        text += QStringLiteral("  station %1: %2 requests, %3 answers, %4 unanswered, %5 CRC errors, %6 exceptions; "
                               "poll period %7; answer time %8\n")
                    .arg(s.station)
                    .arg(s.requests)
                    .arg(s.answers)
                    .arg(s.noAnswers)
                    .arg(s.crcErrors)
                    .arg(s.exceptions)
                    .arg(SpreadText(s.pollPeriod), SpreadText(s.answerTime));
        if (!s.lastValues.empty())
            text += QStringLiteral("    last values: %1\n").arg(Text(ValuesText(s.lastValues)));
    }
    return text;
}

// The event name "figures" sets this object apart from the event lines before it. The seconds are
// not rounded as in the text, and with no stations the array is empty. The counters are cast
// because QJsonValue takes qint64 for whole numbers.
QJsonObject FiguresJson(const std::vector<StationFigures>& stations, double listenedSeconds) {
    QJsonArray array;
    for (const StationFigures& s : stations)
        array.append(QJsonObject{{QStringLiteral("station"), s.station},
                                 {QStringLiteral("requests"), static_cast<qint64>(s.requests)},
                                 {QStringLiteral("answers"), static_cast<qint64>(s.answers)},
                                 {QStringLiteral("no_answers"), static_cast<qint64>(s.noAnswers)},
                                 {QStringLiteral("crc_errors"), static_cast<qint64>(s.crcErrors)},
                                 {QStringLiteral("exceptions"), static_cast<qint64>(s.exceptions)},
                                 {QStringLiteral("poll_period_ms"), SpreadJson(s.pollPeriod)},
                                 {QStringLiteral("answer_ms"), SpreadJson(s.answerTime)},
                                 {QStringLiteral("last_values"), ValuesJson(s.lastValues)}});
    return {{QStringLiteral("event"), QStringLiteral("figures")},
            {QStringLiteral("seconds"), listenedSeconds},
            {QStringLiteral("stations"), array}};
}

} // namespace mv61q::cli
