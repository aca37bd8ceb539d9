/*
 * Turns stored pins, device paths and system port names into a map from port number to path. Pins
 * are read from the settings first and passed to the numbering, which copies them in and then
 * gives the remaining devices the lowest free numbers in sorted order. The numbering by COM name
 * takes its numbers from the names alone. Both stored keys and system names go through the same
 * strict number parser, so they share one range and one spelling rule.
 */
#include "port_numbering.h"

#include "serial_devices.h"

#include <QSettings>

#include <algorithm>
#include <set>
#include <tuple>

namespace mv61q {

namespace {

// Sort key of a device path: family (ttyS, ttyUSB, ttyACM, others), name stem, trailing number.
struct DeviceOrder {
    int family;
    QString stem;
    qlonglong number; // -1 when the name has no trailing number
    QString path;

    // The path comes last so that two paths with the same file name in different folders stay
    // separate entries in a set.
    auto Tie() const { return std::tie(family, stem, number, path); }
    bool operator<(const DeviceOrder& other) const { return Tie() < other.Tie(); }
};

// Splits the name so that numbers compare as numbers: /dev/ttyUSB10 gives family 1, stem ttyUSB
// and number 10, and so sorts after ttyUSB9.
DeviceOrder OrderOf(const QString& path) {
    const QString name = path.section(QLatin1Char('/'), -1);
    qsizetype digitsFrom = name.size();
    while (digitsFrom > 0 && name.at(digitsFrom - 1).isDigit())
        --digitsFrom;
    const QString stem = name.left(digitsFrom);
    bool ok = false;
    qlonglong number = name.mid(digitsFrom).toLongLong(&ok);
    // Fails for a name without trailing digits and for a number too big for 64 bits; both sort
    // ahead of number 0.
    if (!ok)
        number = -1;
    static const QStringList families = {QStringLiteral("ttyS"), QStringLiteral("ttyUSB"),
                                         QStringLiteral("ttyACM")};
    const qsizetype family = families.indexOf(stem);
    return {family >= 0 ? static_cast<int>(family) : static_cast<int>(families.size()), stem, number, path};
}

} // namespace

std::optional<int> PinNumberFromKey(const QString& key) {
    const QString prefix = QString::fromLatin1(PinKeyPrefix);
    if (!key.startsWith(prefix))
        return std::nullopt;
    const QString digits = key.mid(prefix.size());
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('0')))
        return std::nullopt;
    // Checked by character because toInt alone would also take a sign, as in "+5".
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok || number < FirstPortNumber || number > LastPortNumber)
        return std::nullopt;
    return number;
}

PortMap ReadPortPins(QSettings& settings) {
    PortMap pins;
    settings.beginGroup(QString::fromLatin1(PortsGroup));
    for (const QString& key : settings.childKeys()) {
        const std::optional<int> number = PinNumberFromKey(key);
        if (!number)
            continue;
        const QString path = settings.value(key).toString().trimmed();
        if (!path.isEmpty() && path.size() <= MaxDevicePathLength)
            pins[*number] = path;
    }
    settings.endGroup();
    return pins;
}

PortMap AssignPortNumbers(const QStringList& systemPaths, const PortMap& pins,
                          const std::function<QString(const QString&)>& deviceOf) {
    const auto device = [&](const QString& path) { return deviceOf ? deviceOf(path) : path; };

    PortMap numbers = pins;
    std::set<QString> pinnedDevices;
    for (const auto& [number, path] : pins)
        pinnedDevices.insert(device(path));

    std::set<DeviceOrder> ordered; // also drops a path listed twice
    for (const QString& path : systemPaths) {
        // Compares devices, not paths, so a device pinned through a link is not listed again under
        // its own name.
        if (!path.isEmpty() && pinnedDevices.count(device(path)) == 0)
            ordered.insert(OrderOf(path));
    }

    // Rises through the whole loop and passes over pins: with 2 pinned, two further devices get 1
    // and 3.
    int next = 1;
    for (const DeviceOrder& entry : ordered) {
        while (numbers.count(next) != 0)
            ++next;
        numbers[next] = entry.path;
    }
    return numbers;
}

PortMap NumberComPorts(const QStringList& systemNames) {
    PortMap numbers;
    const QString devicePrefix = QStringLiteral("\\\\.\\");
    for (const QString& listed : systemNames) {
        // COM12 with or without the prefix gives 12; if both are listed, the first keeps the
        // number.
        const QString name = listed.startsWith(devicePrefix) ? listed.mid(devicePrefix.size()) : listed;
        // The system's names are upper case; a pin key's rules say what a port number looks like.
        if (const std::optional<int> number = PinNumberFromKey(name.toUpper()))
            numbers.try_emplace(*number, name);
    }
    return numbers;
}

} // namespace mv61q
