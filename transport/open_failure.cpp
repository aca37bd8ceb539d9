/*
 * Works out why a serial port could not be opened and puts the reason into words. CheckBeforeOpen
 * and CheckRate find causes without opening the device, while ExplainOpenError interprets the
 * error Qt reports after an attempt. For a permission error outside Windows it consults the lock
 * files and the access rights to tell a busy device from a forbidden one. Each of these results is
 * an OpenFailure, which DescribeOpenFailure turns into a message, using the optional details only
 * where they were found.
 */
#include "open_failure.h"

#include "global_tables.h"
#include "serial_devices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

#ifndef Q_OS_WIN
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mv61q {

namespace {

OpenFailure Failure(OpenFailureKind kind, const QString& device) {
    OpenFailure failure;
    failure.kind = kind;
    failure.device = device;
    return failure;
}

#ifndef Q_OS_WIN
// Returns the group's name, or its number when the system has no name for it. If stat fails the
// result is empty, and the permission message then omits the group advice.
QString GroupOf(const QString& devicePath) {
    struct stat info {};
    if (::stat(QFile::encodeName(devicePath).constData(), &info) != 0)
        return {};
    if (const group* entry = ::getgrgid(info.st_gid))
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(info.st_gid);
}
#endif

#ifndef Q_OS_WIN
// The process may end between reading its lock and this call; the name is then empty and the
// message gives the process number alone.
QString CommandName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readLine()).trimmed();
}

// Qt Serial Port names a device's lock after its path without "/dev/", slashes made underscores.
QString LockFileName(const QString& devicePath) {
    // "/dev/pts/7" becomes "LCK..pts_7". A path outside /dev keeps its leading slash, as an
    // underscore.
    QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}
#endif

} // namespace

// Existence is tested first, so a missing path is reported as missing rather than as the wrong
// kind of device. The existence test follows symbolic links, so a dangling link counts as missing
// too.
OpenFailure CheckBeforeOpen(const QString& devicePath) {
    if (devicePath.isEmpty() || !QFileInfo::exists(devicePath))
        return Failure(OpenFailureKind::NoSuchDevice, devicePath);
    if (!IsSerialLineDevice(devicePath))
        return Failure(OpenFailureKind::NotSerialDevice, devicePath);
    return {};
}

// Picks out the errors that mean the device itself is gone or unusable; others, such as a timeout,
// do not count as a loss.
bool IsDeviceLoss(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::DeviceNotFoundError:
        return true;
    default:
        return false;
    }
}

OpenFailure CheckRate(int rate) {
    // This can run before any port object has filled the tables, and with empty tables each rate
    // would be refused.
    Global::InitCodeTables();
    if (Global::BaudToCode(rate) >= 0)
        return {};
    OpenFailure failure = Failure(OpenFailureKind::RateWithoutCode, {});
    failure.rate = rate;
    return failure;
}

QString LockFilePath(const QString& devicePath) {
#ifdef Q_OS_WIN
    (void)devicePath; // Windows itself keeps a port to one program; there are no lock files
    return {};
#else
    // Searched in this order, and the first existing file wins. The list is built once, so the
    // temporary directory is the one in effect at the first call.
    static const QStringList directories{
        QStringLiteral("/var/lock"),        QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),  QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    const QString name = LockFileName(devicePath);
    for (const QString& directory : directories) {
        const QString path = QDir(directory).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
#endif
}

// Returns 0 when no holder can be named: no lock file, an unreadable one, content that is not a
// positive number, or a process that has ended.
qint64 LockHolderPid(const QString& devicePath) {
    const QString path = LockFilePath(devicePath);
    if (path.isEmpty())
        return 0;
    QFile lock(path);
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = QString::fromLatin1(lock.readLine()).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return 0;
#ifndef Q_OS_WIN
    // Signal 0 delivers nothing and only tests whether the process exists. Failure with EPERM
    // means it exists under another user, so only ESRCH marks the lock as stale.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return 0; // a stale lock: its process is gone
#endif
    return pid;
}

OpenFailure ExplainOpenError(const QString& devicePath, QSerialPort::SerialPortError error,
                             const QString& errorText) {
    // Starting from Other with Qt's text means an error without a case below still reaches the
    // user with an explanation.
    OpenFailure failure = Failure(OpenFailureKind::Other, devicePath);
    failure.systemMessage = errorText;
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        failure.kind = OpenFailureKind::NoSuchDevice;
        break;
    case QSerialPort::PermissionError:
#ifdef Q_OS_WIN
        // Windows opens a port for one program at a time and refuses every other with "access denied"
        // (its own rights on COM ports are everyone's); no lock file names the holder.
        failure.kind = OpenFailureKind::Busy;
        break;
#else
        // Qt reports a device held by another program (its lock, or EBUSY) as a permission error too.
        failure.holderPid = LockHolderPid(devicePath);
        // With no known holder, the access rights decide: if this user may read and write the
        // device, rights are not the obstacle, so it counts as busy with holderPid left at 0.
        if (failure.holderPid == 0 && ::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) == 0) {
            failure.kind = OpenFailureKind::Busy;
            break;
        }
        if (failure.holderPid != 0) {
            failure.kind = OpenFailureKind::Busy;
            failure.holderName = CommandName(failure.holderPid);
            break;
        }
        // Reached only when no live lock holder was found and the access test failed.
        failure.kind = OpenFailureKind::PermissionDenied;
        failure.deviceGroup = GroupOf(devicePath);
        break;
#endif
    case QSerialPort::UnsupportedOperationError:
        failure.kind = OpenFailureKind::LineSettingRefused;
        break;
    default:
        break;
    }
    return failure;
}

QString DescribeOpenFailure(const OpenFailure& failure) {
    const QString device = failure.device;
    switch (failure.kind) {
    case OpenFailureKind::None:
        return {};
    case OpenFailureKind::NoSuchDevice:
        return device.isEmpty() ? QStringLiteral("no such device")
                                : QStringLiteral("%1: no such device (is the adapter plugged in?)").arg(device);
    case OpenFailureKind::NotSerialDevice:
        return QStringLiteral("%1 is not a serial device; it is not opened").arg(device);
    case OpenFailureKind::Busy:
        // The messages get less specific as details run out: name and number, number alone, then
        // just another program. The two-string arg call fills %1 and %2 together, leaving %3 for
        // the process number.
        if (failure.holderPid != 0 && !failure.holderName.isEmpty())
            return QStringLiteral("%1 is in use by %2 (process %3)")
                .arg(device, failure.holderName)
                .arg(failure.holderPid);
        if (failure.holderPid != 0)
            return QStringLiteral("%1 is in use by process %2").arg(device).arg(failure.holderPid);
#ifdef Q_OS_WIN
        return QStringLiteral("%1 is in use by another program (Windows lets one program at a time open a port)")
            .arg(device);
#else
        return QStringLiteral("%1 is in use by another program").arg(device);
#endif
    case OpenFailureKind::PermissionDenied:
        if (!failure.deviceGroup.isEmpty())
            return QStringLiteral("%1: permission denied; the group %2 may use it: run "
                                  "'sudo usermod -aG %2 $USER', then log out and in again")
                .arg(device, failure.deviceGroup);
        return QStringLiteral("%1: permission denied").arg(device);
    case OpenFailureKind::LineSettingRefused:
        // ExplainOpenError leaves the setting unset, so its failures show the system message here.
        return QStringLiteral("%1 refused the line setting %2")
            .arg(device, failure.setting.isEmpty() ? failure.systemMessage : failure.setting);
    case OpenFailureKind::RateWithoutCode:
        return QStringLiteral("%1 baud cannot be set: the serial layer has no code for this rate").arg(failure.rate);
    case OpenFailureKind::Other:
        break;
    }
    return QStringLiteral("%1 cannot be opened: %2").arg(device, failure.systemMessage);
}

} // namespace mv61q
