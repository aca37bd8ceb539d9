#include "serial_devices.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace mv61q {

namespace {

#ifdef Q_OS_LINUX
// Device numbers of Linux's terminals that are not serial lines.
constexpr unsigned TtyAuxMajor = 5;        // /dev/tty, /dev/console, /dev/ptmx, /dev/ttyprintk
constexpr unsigned VirtualConsoleMajor = 4; // /dev/tty0../dev/tty63; the same major's 64.. are ttyS
constexpr unsigned LastVirtualConsoleMinor = 63;
constexpr unsigned LegacyPtyMasterMajor = 2; // /dev/ptyXX
constexpr unsigned FirstPtsMajor = 136;      // /dev/pts/N, not listed in sysfs
constexpr unsigned LastPtsMajor = 143;

bool IsTtyClassDevice(unsigned majorNo, unsigned minorNo) {
    const QString sysChar = QStringLiteral("/sys/dev/char");
    if (!QFileInfo(sysChar).isDir()) // no sysfs here: the open's own terminal check has to do
        return true;
    const QString subsystem =
        QFileInfo(QStringLiteral("%1/%2:%3/subsystem").arg(sysChar).arg(majorNo).arg(minorNo)).canonicalFilePath();
    return subsystem.endsWith(QLatin1String("/class/tty"));
}

bool IsPseudoTerminalSlave(unsigned majorNo) {
    return majorNo >= FirstPtsMajor && majorNo <= LastPtsMajor;
}
#endif

} // namespace

bool IsSerialLineDevice(const QString& path) {
    if (path.isEmpty() || path.size() > MaxDevicePathLength)
        return false;
#ifdef Q_OS_WIN
    return true;
#else
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
#ifdef Q_OS_LINUX
    const unsigned majorNo = major(info.st_rdev);
    const unsigned minorNo = minor(info.st_rdev);
    if (IsPseudoTerminalSlave(majorNo))
        return true;
    if (majorNo == TtyAuxMajor || majorNo == LegacyPtyMasterMajor ||
        (majorNo == VirtualConsoleMajor && minorNo <= LastVirtualConsoleMinor))
        return false;
    return IsTtyClassDevice(majorNo, minorNo);
#else
    return true; // the open itself refuses a device without terminal attributes
#endif
#endif
}

QString DeviceStamp(const QString& path) {
#ifdef Q_OS_WIN
    return path;
#else
    struct stat info {};
    if (path.isEmpty() || path.size() > MaxDevicePathLength ||
        ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
    QString stamp = QString::number(static_cast<qulonglong>(info.st_rdev));
#ifdef Q_OS_LINUX
    if (IsPseudoTerminalSlave(major(info.st_rdev)))
        stamp += QStringLiteral("@%1.%2").arg(info.st_ctim.tv_sec).arg(info.st_ctim.tv_nsec);
#endif
    return stamp;
#endif
}

} // namespace mv61q
