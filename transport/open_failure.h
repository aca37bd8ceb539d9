#pragma once

// Why a serial device cannot be opened, as a reason kind and its details, so that every program can
// tell the user the same thing in its own words: the command-line tool in English, the window in
// Chinese. Checks that can be made before opening (the device exists, it is a terminal device, the
// rate has a code in the serial layer's table) come first; a failed QSerialPort::open is explained
// afterwards from its error and what the system says about the device.

#include <QSerialPort>
#include <QString>

namespace mv61q {

enum class OpenFailureKind {
    None,
    NoSuchDevice,       // nothing at the path (or the port number names no device)
    NotSerialDevice,    // the path is no device that can be a serial line: never opened
    Busy,               // another program holds it (holderPid/holderName when its lock file says)
    PermissionDenied,   // the user may not open it (deviceGroup: the group that may)
    LineSettingRefused, // the device refused a line setting (setting names which)
    RateWithoutCode,    // the serial layer's code table has no such rate (43000, 56000)
    Other,              // anything else (systemMessage)
};

struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::None;
    QString device;        // the path that was tried
    qint64 holderPid = 0;  // Busy: the process named by the device's lock file, if any
    QString holderName;    // Busy: its command name, if it can be read
    QString deviceGroup;   // PermissionDenied: the group that owns the device
    QString setting;       // LineSettingRefused: "baud rate 19200", "parity even", ...
    int rate = 0;          // RateWithoutCode
    QString systemMessage; // what Qt Serial Port or the system said

    bool Failed() const { return kind != OpenFailureKind::None; }
};

// Checks before anything is opened: the device exists and can be a serial line (serial_devices.h).
// Opening some other device (a console, a watchdog) can have effects of its own, so a path that fails
// here is never opened.
OpenFailure CheckBeforeOpen(const QString& devicePath);

// A rate that the serial layer has no code for (checked before opening); None for a rate it has.
OpenFailure CheckRate(int rate);

// Explains a failed QSerialPort::open of devicePath from the port's error.
OpenFailure ExplainOpenError(const QString& devicePath, QSerialPort::SerialPortError error,
                             const QString& errorText);

// True for the errors by which Qt Serial Port reports that an open device went away (adapter pulled,
// far side of a pseudo-terminal closed).
bool IsDeviceLoss(QSerialPort::SerialPortError error);

// The lock file Qt Serial Port keeps for a device, and the process it names (0 when none or unreadable).
QString LockFilePath(const QString& devicePath);
qint64 LockHolderPid(const QString& devicePath);

// One line of English, naming the device and what to do where there is something to do.
QString DescribeOpenFailure(const OpenFailure& failure);

} // namespace mv61q
