/*
 * Works out which settings store is in use and hands out a new QSettings on it at each call. A
 * chosen folder wins over the native store, and a chosen name over the executable's; both choices
 * are shared by the whole process and must be set before the calls they should affect. Handles
 * already given out stay on the store they were opened with. The path function and the open
 * function must agree, since pin writers check and lock the file by its path.
 */
#include "settings_store.h"

#include "save_target.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>

namespace mv61q {

namespace {

QString& ChosenName() {
    static QString name;
    return name;
}

QString& ChosenFolder() {
    static QString folder;
    return folder;
}

} // namespace

QString SettingsAppName() {
    if (!ChosenName().isEmpty())
        return ChosenName();
    if (QCoreApplication::instance() != nullptr) {
        // The path is only known once an application object exists. Just the last suffix is
        // dropped: tool.v2.exe gives tool.v2.
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (!base.isEmpty())
            return base;
    }
    return QStringLiteral("mv61q");
}

void SetSettingsAppName(const QString& name) {
    ChosenName() = name;
}

QString SettingsFilePath() {
    const QString name = SettingsAppName();
    if (!ChosenFolder().isEmpty())
        return QStringLiteral("%1/%2/%2.ini").arg(ChosenFolder(), name);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Spelled out so that no QSettings has to be made merely to learn the name.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + name +
           QLatin1Char('/') + name + QStringLiteral(".conf");
#else
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, name, name).fileName();
#endif
}

void SetSettingsFolder(const QString& folder) {
    ChosenFolder() = folder;
}

std::unique_ptr<QSettings> OpenSettings() {
    const QString name = SettingsAppName();
    if (!ChosenFolder().isEmpty())
        return std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Judged before Qt's store opens the file: opening a FIFO to read it would wait for a writer.
    if (const QString kind = NonRegularKind(SettingsFilePath()); !kind.isEmpty()) {
        static std::atomic<bool> told{false};
        // exchange returns the old value, so only one caller prints, even when threads get here
        // together.
        if (!told.exchange(true))
            std::fprintf(stderr, "%s: the settings file %s is %s, not a regular file: settings are neither read nor saved\n",
                         qPrintable(QCoreApplication::instance() ? QCoreApplication::applicationName() : name),
                         qPrintable(QDir::toNativeSeparators(SettingsFilePath())), qPrintable(kind));
        return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    }
#endif
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

} // namespace mv61q
