#pragma once

// Which device files can be serial lines. The tool probes and opens only these: serial ports,
// USB-serial adapters, Bluetooth serial links, pseudo-terminal slaves, and links to any of them.
// Never the console, a virtual terminal, the controlling terminal /dev/tty or the pseudo-terminal
// multiplexer /dev/ptmx: opening them puts the machine's own terminals into raw mode.
// The check looks at the device without opening it.

#include <QString>

namespace mv61q {

// The longest device path a pin may name (PATH_MAX on Linux); a longer value names nothing.
inline constexpr int MaxDevicePathLength = 4096;

// True for a path (or a link to one) that is a device that can be a serial line. On Windows every
// name counts: the system's COM ports are serial lines.
bool IsSerialLineDevice(const QString& path);

// What tells one device behind a path from another that takes the same path later: its device
// number, and for a pseudo-terminal also the time it was made (their numbers are handed out again
// as soon as they are free). Empty when the path is no device. A serial adapter that is plugged in
// again keeps its stamp.
QString DeviceStamp(const QString& path);

} // namespace mv61q
