#pragma once

// Port numbers for the serial library layer. On Windows port n is the system's COMn, as the system lists
// its ports (NumberComPorts). Elsewhere every
// serial device the system lists gets a number from 1 on, in a stable order (ttyS, ttyUSB, ttyACM,
// then the others, each by name and number), so the same set of devices gives the same numbers on
// every run. A device path pinned in the settings store (section "Ports", key "COM<n>") takes
// number n; pins win over automatic numbers, and the automatic numbers skip the pinned ones. A pin
// takes its own number and nothing else: a key outside COM1..COM100 or a value longer than a device
// path can be is no pin, and hides no device.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class QSettings;

namespace mv61q {

// The numbers a port can have: the tool lists and pins these and no others.
inline constexpr int FirstPortNumber = 1;
inline constexpr int LastPortNumber = 100;

// Port number -> device path.
using PortMap = std::map<int, QString>;

inline constexpr char PortsGroup[] = "Ports";
inline constexpr char PinKeyPrefix[] = "COM";

// The number in a pin key "COM<n>" (n a port number 1..100, plain decimal without leading zeros);
// nothing otherwise.
std::optional<int> PinNumberFromKey(const QString& key);

// The pins of section "Ports"; keys that name no port number, and empty or overlong values, are
// skipped.
PortMap ReadPortPins(QSettings& settings);

// Numbers the system's devices around the pins. A listed device that a pin already names (as told
// by deviceOf, which maps a path to the device it reaches, e.g. a by-id link to its target; the
// path itself when not given) gets no second number.
PortMap AssignPortNumbers(const QStringList& systemPaths, const PortMap& pins,
                          const std::function<QString(const QString&)>& deviceOf = {});

// Windows numbers its ports itself: each name the system lists as "COM<n>" (or "\\.\COM<n>"), n a port
// number 1..100, is port n under that name. Other names are not numbered; pins play no part.
PortMap NumberComPorts(const QStringList& systemNames);

} // namespace mv61q
