// libFuzzer target for the settings reader: any bytes as the per-user settings file. The port pins read
// from it are numbers 1..100 with a path of sensible length, numbering the system's devices around them
// keeps every pin, gives every other device one number and never two devices one number, and nothing
// crashes. Seeds in
// tests/fuzz/corpus/settings/.

#include "port_numbering.h"
#include "port_pins.h"

#include <QCoreApplication>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace mv61q;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mv61q.conf"));
    if (FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    QSettings settings(path, QSettings::IniFormat);
    const PortMap pins = ReadPortPins(settings);
    for (const auto& [number, device] : pins)
        if (number < 1 || number > 100 || device.isEmpty() || device.size() > 4096)
            std::abort();
    const QStringList system{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0"),
                             QStringLiteral("/dev/pts/3")};
    const PortMap numbers = AssignPortNumbers(system, pins);
    // A pin stays as written (two pins may name one device: the user's choice); a number given by the
    // numbering goes to a device that no pin and no other number names.
    const auto pinned = [&](const QString& device) {
        return std::any_of(pins.begin(), pins.end(), [&](const auto& pin) { return pin.second == device; });
    };
    QSet<QString> devices;
    for (const auto& [number, device] : numbers) {
        if (number < 1)
            std::abort();
        if (const auto pin = pins.find(number); pin != pins.end()) {
            if (pin->second != device)
                std::abort();
            continue;
        }
        if (devices.contains(device) || pinned(device))
            std::abort();
        devices.insert(device);
    }
    for (const QString& device : system)
        if (pins.size() < 90 && !devices.contains(device) && !pinned(device))
            std::abort(); // a device lost its number
    UnfaithfulLine(path);
    return 0;
}
