/*
 * Keeps one settings entry per port number, which each call reaches through its own QSettings
 * object. Pinning overwrites whatever path the number held, so a caller that wants the old one
 * back must read it first; unpinning compares before it removes.
 */
#include "port_pin.h"

#include <QSettings>
#include <QString>

namespace mv61q::sim {

namespace {

// The tool's own store: organisation and application both "mv61q" (mv61q/mv61q.conf on Linux).
constexpr auto ToolName = "mv61q";

QString Key(int number) {
    return QStringLiteral("Ports/COM%1").arg(number);
}

} // namespace

bool PinPort(int number, const std::string& path, std::string& error) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ToolName, ToolName);
    settings.setValue(Key(number), QString::fromStdString(path));
    // setValue alone does not report a failed write; the status is checked after sync has tried
    // the file.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        error = "cannot write the pin to " + settings.fileName().toStdString();
        return false;
    }
    return true;
}

std::string PinnedPath(int number) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ToolName, ToolName);
    return settings.value(Key(number)).toString().toStdString();
}

void UnpinPort(int number, const std::string& path) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, ToolName, ToolName);
    settings.sync(); // see what others wrote since we pinned
    // A missing key reads as an empty string, so it matches no real path.
    if (settings.value(Key(number)).toString().toStdString() == path)
        settings.remove(Key(number));
    settings.sync();
}

} // namespace mv61q::sim
