/*
 * Opens the QSettings store the program keeps its settings in: the user's native one, or an ini
 * file once a folder is chosen. Name and folder are process-wide and read at each OpenSettings, so
 * a change affects only stores opened afterwards.
 */
#include "settings_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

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
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (!base.isEmpty())
            return base;
    }
    return QStringLiteral("mv61q");
}

void SetSettingsAppName(const QString& name) {
    ChosenName() = name;
}

void SetSettingsFolder(const QString& folder) {
    ChosenFolder() = folder;
}

std::unique_ptr<QSettings> OpenSettings() {
    const QString name = SettingsAppName();
    // Folder /tmp/t and name demo give /tmp/t/demo/demo.ini, as %2 fills both places.
    if (!ChosenFolder().isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("%1/%2/%2.ini").arg(ChosenFolder(), name),
                                           QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

} // namespace mv61q
