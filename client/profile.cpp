/*
 * Turns a module's configuration into JSON text and back, and compares two configurations field by
 * field. Reading passes a row of gates: ReadProfileFile looks at the kind and size of the file,
 * ParseProfile at syntax, repeated names, format and version, and ReadConfig at the fields. The
 * first gate that refuses ends the reading with a reason and no profile. In between, values are
 * kept as the module's register codes and become letters, rates and names only in the JSON and in
 * messages. CheckSavable belongs before ProfileJson, which writes a code it has no name for in a
 * form that ParseProfile refuses later.
 */
#include "profile.h"

#include "registers.h"
#include "save_target.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <set>
#include <vector>

namespace mv61q::client {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Latin(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A whole number in [min, max] from a JSON number; nothing for anything else.
std::optional<int> WholeNumber(const QJsonValue& value, int min, int max) {
    if (!value.isDouble())
        return std::nullopt;
    // The range is checked before the cast, since casting a double that does not fit an int is
    // undefined. 9600.0 passes as 9600; 1.5 fails because its floor is 1.
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < min || number > max)
        return std::nullopt;
    return static_cast<int>(number);
}

QString OffsetText(std::int16_t tenths) {
    return QString::fromStdString(TenthsText(tenths)) + QStringLiteral(" °C");
}

// An unknown code stays visible as "code 9". In a file such a text is refused on reading, as it is
// longer than one letter.
QString TypeText(std::uint16_t code) {
    const auto letter = TypeLetterOfCode(code);
    return letter ? QString(QChar::fromLatin1(*letter)) : QStringLiteral("code %1").arg(code);
}

// The error must not be empty: ParseProfile takes an empty error from ReadConfig as success. The
// detail is left empty for those callers that have one to fill in.
ParsedProfile Refused(ProfileProblem problem, QString error, long long item = 0) {
    return {std::nullopt, std::move(error), problem, item, {}};
}

// Reads every field into `config`; the first field that is wrong ends it with its reason (else an
// empty refusal).
ParsedProfile ReadConfig(const QJsonObject& root, ModuleConfig& config) {
    // A missing field or one of another type gives an empty array here, so nothing below reads
    // past its end.
    const QJsonArray types = root.value(QStringLiteral("types")).toArray();
    if (!root.value(QStringLiteral("types")).isArray() || types.size() != reg::Channels)
        return Refused(ProfileProblem::Types, QStringLiteral("\"types\" must be a list of eight type letters"));
    for (int i = 0; i < reg::Channels; ++i) {
        const QString letter = types.at(i).toString();
        // The size is tested first so that at(0) is never reached on an empty text, which is also
        // what toString gives for a value that is no string.
        const auto code = letter.size() == 1 ? TypeCodeOfLetter(letter.at(0).toLatin1()) : std::nullopt;
        if (!types.at(i).isString() || !code)
            return Refused(ProfileProblem::TypeLetter, QStringLiteral("type %1 must be one of K, J, R, S, T, E, B, N").arg(i + 1), i + 1);
        config.types[static_cast<std::size_t>(i)] = *code;
    }
    const QJsonArray offsets = root.value(QStringLiteral("offsets")).toArray();
    if (!root.value(QStringLiteral("offsets")).isArray() || offsets.size() != reg::Channels)
        return Refused(ProfileProblem::Offsets, QStringLiteral("\"offsets\" must be a list of eight numbers (°C)"));
    for (int i = 0; i < reg::Channels; ++i) {
        const double celsius = offsets.at(i).toDouble(std::nan(""));
        // Only a real number is converted; the NaN default stands in for anything else and never
        // gets as far as CelsiusToTenths.
        const auto tenths = offsets.at(i).isDouble() ? CelsiusToTenths(celsius) : std::nullopt;
        if (!tenths)
            return Refused(ProfileProblem::OffsetRange, QStringLiteral("offset %1 must be a number from %2 to %3 °C")
                                                            .arg(i + 1)
                                                            .arg(MinOffsetCelsius)
                                                            .arg(MaxOffsetCelsius),
                           i + 1);
        // The tolerance is for decimal fractions that binary cannot hold exactly: ten times 12.7
        // may miss 127 by a tiny amount and must still pass. An offset of 0.25 gives 2.5, at least
        // 0.5 away from any whole tenth, and is refused rather than rounded.
        if (std::abs(celsius * 10.0 - *tenths) > 1e-6)
            return Refused(ProfileProblem::OffsetStep, QStringLiteral("offset %1 must be in steps of 0.1 °C").arg(i + 1), i + 1);
        config.offsets[static_cast<std::size_t>(i)] = *tenths;
    }
    const auto station = WholeNumber(root.value(QStringLiteral("station")), FirstStation, LastStation);
    if (!station)
        return Refused(ProfileProblem::Station, QStringLiteral("\"station\" must be a station address 1..247"));
    config.station = static_cast<std::uint16_t>(*station);
    // These bounds only keep the number within an int; BaudCodeOfRate decides which rates count.
    // The 0 that ProfileJson writes for an unknown baud code fails here.
    const auto rate = WholeNumber(root.value(QStringLiteral("baud")), 1, 1000000);
    const auto baudCode = rate ? BaudCodeOfRate(*rate) : std::nullopt;
    if (!baudCode)
        return Refused(ProfileProblem::Baud, QStringLiteral("\"baud\" must be a rate of the module (1200 ... 115200)"));
    const auto parity = ParityCodeOfName(root.value(QStringLiteral("parity")).toString().toStdString());
    if (!root.value(QStringLiteral("parity")).isString() || !parity)
        return Refused(ProfileProblem::Parity, QStringLiteral("\"parity\" must be \"none\", \"odd\" or \"even\""));
    const QJsonValue stop = root.value(QStringLiteral("stop_bits"));
    // The number goes through text to share the lookup by name: 1.5 becomes "1.5" and 2.0 becomes
    // "2". A stop bits value given as a JSON string is refused.
    const auto stopBits = stop.isDouble() ? StopBitsCodeOfName(QString::number(stop.toDouble()).toStdString())
                                          : std::nullopt;
    if (!stopBits)
        return Refused(ProfileProblem::StopBits, QStringLiteral("\"stop_bits\" must be 1, 1.5 or 2"));
    // The values go in by position: baud, stop bits, parity, which is not the order they are read
    // in above.
    config.line = {*baudCode, *stopBits, *parity};
    return {};
}

// The first member name that one object of `json` (valid JSON) holds twice, as text; nothing when
// every name is once in its object. Qt's reader would keep one of the two without a word.
std::optional<QString> RepeatedName(const QByteArray& json) {
    // One object or array that is still open. Names are kept per level, so "station" may stand
    // both in the root and in "source". nameNext tells a member name from a string value.
    struct Level {
        bool object;
        bool nameNext;
        std::set<QString> names;
    };
    std::vector<Level> levels;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. On return, end is at the closing quote, which valid JSON guarantees.
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            if (!levels.empty() && levels.back().object && levels.back().nameNext) {
                const QByteArray token = json.mid(i, end - i + 1);
                const QString name = token.contains('\\')
                                         ? QJsonDocument::fromJson('[' + token + ']').array().at(0).toString()
                                         : QString::fromUtf8(token.mid(1, token.size() - 2));
                if (!levels.back().names.insert(name).second)
                    return name;
                // The next string in this object is a value until a comma comes: in {"port":
                // "COM3", "id": 1} only port and id are taken as names.
                levels.back().nameNext = false;
            }
            // Jumping to the closing quote keeps braces, brackets and commas inside strings from
            // being counted as structure.
            i = end;
        } else if (c == '{' || c == '[') {
            levels.push_back({c == '{', c == '{', {}});
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            // The enclosing object becomes current again with nameNext still false, as the value
            // just closed belonged to its last name.
            levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            // Commas in an array are passed over, since its strings are values.
            levels.back().nameNext = true;
        }
    }
    return std::nullopt;
}

} // namespace

// The order of the checks matters. RepeatedName needs valid JSON, so syntax comes first; repeated
// names come before any lookup, as the parsed document holds just one of the two. The version
// comes before the fields, so that a newer file is reported as newer and not by some field that
// this version would refuse.
ParsedProfile ParseProfile(const QByteArray& json) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Refused(ProfileProblem::NotJson,
                       QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset),
                       parseError.offset);
    if (const auto name = RepeatedName(json)) {
        ParsedProfile refused = Refused(
            ProfileProblem::RepeatedField,
            QStringLiteral("\"%1\" is given twice in one object; a profile names each field once").arg(*name));
        refused.detail = *name;
        return refused;
    }
    if (!document.isObject())
        return Refused(ProfileProblem::NoObject, QStringLiteral("not a module profile (no JSON object)"));
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(ProfileFormat))
        return Refused(ProfileProblem::WrongFormat,
                       QStringLiteral("not a module profile (\"format\" is not \"%1\")").arg(ProfileFormat));
    // Version 0, 1.5 or "1" is a bad version; 2 is a good number but above ProfileVersion, so it
    // is refused below as newer, with 2 as the item.
    const auto version = WholeNumber(root.value(QStringLiteral("version")), 1, 1000000);
    if (!version)
        return Refused(ProfileProblem::BadVersion, QStringLiteral("\"version\" must be a whole number from 1"));
    if (*version > ProfileVersion)
        return Refused(ProfileProblem::NewerVersion,
                       QStringLiteral("written by a newer version of the tool (profile version %1; this tool "
                                      "reads up to version %2)")
                           .arg(*version)
                           .arg(ProfileVersion),
                       *version);
    Profile profile;
    // The fields go straight into profile.config. On a refusal the half-filled profile is dropped
    // and only the reason is returned.
    if (ParsedProfile refused = ReadConfig(root, profile.config); !refused.error.isEmpty())
        return refused;
    // From here on nothing refuses the file: a missing text stays empty, and an id that is no
    // whole number in 0..65535 leaves sourceId unset.
    profile.saved = root.value(QStringLiteral("saved")).toString();
    const QJsonObject source = root.value(QStringLiteral("source")).toObject();
    profile.sourcePort = source.value(QStringLiteral("port")).toString();
    if (const auto id = WholeNumber(source.value(QStringLiteral("id")), 0, 65535))
        profile.sourceId = static_cast<std::uint16_t>(*id);
    return {profile, {}, ProfileProblem::None, 0, {}};
}

ParsedProfile ReadProfileFile(const QString& path) {
    // This has to come before open, because opening a FIFO can already block.
    if (const QString kind = NonRegularKind(path); !kind.isEmpty()) {
        ParsedProfile refused = Refused(ProfileProblem::NotAFile, QStringLiteral("it is %1, not a profile file").arg(kind));
        refused.detail = kind;
        return refused;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ParsedProfile refused = Refused(ProfileProblem::Unreadable, QStringLiteral("cannot be read: %1").arg(file.errorString()));
        refused.detail = file.errorString();
        return refused;
    }
    // Read with a limit, in case the file grows while it is read.
    const QByteArray text = file.read(MaxProfileBytes + 1);
    // One byte more than allowed was asked for, so a file of exactly MaxProfileBytes passes while
    // any longer one shows itself without being read to its end.
    if (text.size() > MaxProfileBytes)
        return Refused(ProfileProblem::TooLarge,
                       QStringLiteral("too large for a module profile (more than %1 bytes)").arg(MaxProfileBytes),
                       MaxProfileBytes);
    return ParseProfile(text);
}

// Looks for codes that would make a file ParseProfile refuses, and stops at the first. Offsets are
// not looked at here; their range is the concern of CheckOffsetRange.
QString CheckSavable(const ModuleConfig& config) {
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        if (!TypeLetterOfCode(config.types[i]))
            return QStringLiteral("the module reports type code %1 on channel %2, which is no thermocouple type")
                .arg(config.types[i])
                .arg(i + 1);
    }
    if (!IsValidStationAddress(config.station))
        return QStringLiteral("the module reports station address %1").arg(config.station);
    if (!IsValidLine(config.line))
        return QStringLiteral("the module reports line settings outside its list (%1)")
            .arg(QString::fromStdString(DescribeLine(config.line)));
    return {};
}

// Works on the tenths as the register holds them and stops at the first channel out of range.
// ApplyProfile asks this before it sends anything.
QString CheckOffsetRange(const ModuleConfig& config) {
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        if (!OffsetInRange(config.offsets[i]))
            return QStringLiteral("offset %1 = %2 is outside the offset range %3").arg(i + 1).arg(
                OffsetText(config.offsets[i]), QString::fromUtf8(OffsetRangeText));
    }
    return {};
}

QByteArray ProfileJson(const Profile& profile) {
    const ModuleConfig& config = profile.config;
    QJsonArray types;
    QJsonArray offsets;
    for (int i = 0; i < reg::Channels; ++i) {
        types.append(TypeText(config.types[static_cast<std::size_t>(i)]));
        // Tenths become degrees, -15 giving -1.5; ReadConfig multiplies by ten again and allows
        // for the rounding.
        offsets.append(config.offsets[static_cast<std::size_t>(i)] / 10.0);
    }
    QJsonObject source{{QStringLiteral("port"), profile.sourcePort}};
    // An unknown id is left out rather than written as 0, because the reader accepts 0 as an id.
    if (profile.sourceId)
        source.insert(QStringLiteral("id"), *profile.sourceId);
    // QJsonObject sorts its members by name, so the order here is not the order in the file. Stop
    // bits are written as a number, since the reader takes nothing else.
    const QJsonObject root{
        {QStringLiteral("format"), QLatin1String(ProfileFormat)},
        {QStringLiteral("version"), ProfileVersion},
        {QStringLiteral("saved"), profile.saved},
        {QStringLiteral("source"), source},
        {QStringLiteral("types"), types},
        {QStringLiteral("offsets"), offsets},
        {QStringLiteral("station"), config.station},
        {QStringLiteral("baud"), BaudRateOfCode(config.line.baud).value_or(0)},
        {QStringLiteral("parity"), Latin(ParityName(config.line.parity))},
        {QStringLiteral("stop_bits"), Latin(StopBitsName(config.line.stopBits)).toDouble()},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Differences come in a fixed order: types, offsets, then station and line settings. Types and
// offsets are compared as raw values, the rest by the text shown for them. ApplyProfile relies on
// lineField to tell the two groups apart.
std::vector<FieldDifference> CompareConfig(const ModuleConfig& wanted, const ModuleConfig& actual) {
    std::vector<FieldDifference> differences;
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        if (wanted.types[i] != actual.types[i])
            differences.push_back({QStringLiteral("type %1").arg(i + 1), TypeText(wanted.types[i]),
                                   TypeText(actual.types[i]), false});
    }
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        if (wanted.offsets[i] != actual.offsets[i])
            differences.push_back({QStringLiteral("offset %1").arg(i + 1), OffsetText(wanted.offsets[i]),
                                   OffsetText(actual.offsets[i]), false});
    }
    const auto line = [&](const QString& field, const QString& want, const QString& have) {
        if (want != have)
            differences.push_back({field, want, have, true});
    };
    line(QStringLiteral("station"), QString::number(wanted.station), QString::number(actual.station));
    // An unknown code keeps its number in the text, so two different unknown codes still show up
    // as a difference.
    const auto rate = [](std::uint16_t code) {
        const auto value = BaudRateOfCode(code);
        return value ? QString::number(*value) : QStringLiteral("code %1").arg(code);
    };
    line(QStringLiteral("baud"), rate(wanted.line.baud), rate(actual.line.baud));
    line(QStringLiteral("parity"), Latin(ParityName(wanted.line.parity)), Latin(ParityName(actual.line.parity)));
    line(QStringLiteral("stop bits"), Latin(StopBitsName(wanted.line.stopBits)), Latin(StopBitsName(actual.line.stopBits)));
    return differences;
}

// Passing the three texts to one arg call fills all places at once, so a percent sign inside a
// value is not taken for a place. A result reads "type 3: profile J, module K".
QString DescribeDifference(const FieldDifference& difference) {
    return QStringLiteral("%1: profile %2, module %3").arg(difference.field, difference.wanted, difference.actual);
}

} // namespace mv61q::client
