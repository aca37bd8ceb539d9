/*
 * Adds, replaces and removes one pin at a time in the settings file, and reports failures as text
 * for the user. Writing and removing take the same path: lock, refuse a file with lines that would
 * be lost, open a fresh handle, look at what the key holds, change it and sync. The lock has to
 * come before the read, because what the read shows stays true only while no other such writer can
 * change the key. Looking up a pin takes no lock.
 */
#include "port_pins.h"

#include "port_numbering.h"
#include "save_target.h"
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <memory>

namespace mv61q {

namespace {

constexpr int LockWaitMs = 10000;

// Number 7 gives "Ports/COM7"; QSettings takes the slash as the group separator, so this is the
// same entry that ReadPortPins finds inside its group.
QString Key(int number) {
    return QStringLiteral("%1/%2%3").arg(QLatin1String(PortsGroup), QLatin1String(PinKeyPrefix)).arg(number);
}

QString PortName(int number) {
    return QLatin1String(PinKeyPrefix) + QString::number(number);
}

// The writers' own lock, beside the file (the store's lock guards a single sync, not a read and a write).
std::unique_ptr<QLockFile> LockFor(const QString& fileName) {
    QDir().mkpath(QFileInfo(fileName).absolutePath()); // a first pin: the store has no folder yet
    auto lock = std::make_unique<QLockFile>(fileName + QStringLiteral(".pin-lock"));
    // The lock lasts as long as the returned object, so a caller must keep it until its last sync
    // is done. Null means that the lock could not be had within LockWaitMs.
    if (!lock->tryLock(LockWaitMs))
        return nullptr;
    return lock;
}

// A fresh handle whose file can be written back as it is; `problem` says why not otherwise.
std::unique_ptr<QSettings> OpenFaithful(QString& problem) {
    const QString fileName = SettingsFilePath();
    // The raw text is judged before the store is opened, because the status check below does not
    // report comments.
    problem = UnfaithfulLine(fileName);
    if (!problem.isEmpty())
        return nullptr;
    auto settings = OpenSettings();
    if (settings->status() != QSettings::NoError)
        problem = fileName + QStringLiteral(": cannot be read as a settings file");
    return problem.isEmpty() ? std::move(settings) : nullptr;
}

bool Sync(QSettings& settings) {
    // A changed value may sit in memory until this call; only afterwards does the status tell
    // whether the file took it.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

QString UnfaithfulLine(const QString& fileName) {
    QFile file(fileName);
    if (!file.exists())
        return {};
    if (const QString kind = NonRegularKind(fileName); !kind.isEmpty())
        return fileName + QStringLiteral(": it is %1, not a regular file").arg(kind);
    if (!file.open(QIODevice::ReadOnly))
        return fileName + QStringLiteral(": cannot be read");
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const bool section = line.startsWith(u'[') && line.endsWith(u']');
        const bool comment = line.startsWith(u'#') || line.startsWith(u';');
        // A comment counts as one even when it contains '=', so "; a=1" is refused while "a=1"
        // passes.
        if (line.isEmpty() || section || (!comment && line.contains(u'=')))
            continue;
        return QStringLiteral("%1, line %2 (\"%3\"): a %4 would be lost if the file were written again")
            .arg(fileName)
            .arg(number)
            .arg(line.left(60), comment ? QStringLiteral("comment") : QStringLiteral("line without '='"));
    }
    return {};
}

QString PinnedPath(int number) {
    // The temporary handle lives until the end of this statement, and the map is a copy that does
    // not need it afterwards.
    const PortMap pins = ReadPortPins(*OpenSettings());
    const auto found = pins.find(number);
    return found != pins.end() ? found->second : QString();
}

PinResult WritePin(int number, const QString& path, bool replace) {
    const QString fileName = SettingsFilePath();
    const auto lock = LockFor(fileName);
    if (!lock)
        return {PinError::NotWritten, fileName + QStringLiteral(": cannot take the lock beside it"), {}};
    QString problem;
    const auto settings = OpenFaithful(problem);
    if (!settings)
        return {PinError::Unfaithful, problem + QStringLiteral("; not written"), {}};

    // Taken or free is decided by the filtered pins, so a key with a blank or overlong value
    // counts as free.
    const PortMap pins = ReadPortPins(*settings);
    const auto held = pins.find(number);
    // Succeeds without writing. Handing the path back as the replaced one makes a later RemovePin,
    // given it as `restore`, leave the pin in place.
    if (held != pins.end() && held->second == path)
        return {PinError::None, {}, path};
    if (held != pins.end() && !replace)
        return {PinError::Taken,
                QStringLiteral("%1 is already pinned to %2 in %3").arg(PortName(number), held->second, fileName),
                {}};
    // What the key held, raw, even where the tool ignores it: that is what goes back.
    const QString before = settings->contains(Key(number)) ? settings->value(Key(number)).toString() : QString();
    settings->setValue(Key(number), path);
    // A clean sync is not enough: a second handle must read the same path back before the pin
    // counts as written.
    if (Sync(*settings) && OpenSettings()->value(Key(number)).toString() == path)
        return {PinError::None, {}, before};

    // Not written as it should be: leave nothing of it behind.
    const auto again = OpenSettings();
    // An empty `before` means that the key was absent or had no text, so it is removed rather than
    // set to nothing.
    if (before.isEmpty())
        again->remove(Key(number));
    else
        again->setValue(Key(number), before);
    again->sync();
    return {PinError::NotWritten, fileName + QStringLiteral(": cannot write the pin"), {}};
}

QString RemovePin(int number, const QString& path, const QString& restore) {
    const QString fileName = SettingsFilePath();
    const auto lock = LockFor(fileName);
    if (!lock)
        return fileName + QStringLiteral(": cannot take the lock beside it");
    QString problem;
    const auto settings = OpenFaithful(problem);
    if (!settings)
        return problem.isEmpty() ? fileName + QStringLiteral(": cannot be read") : problem;
    // A missing key reads as an empty string, so a pin that is already gone, or that now names
    // another device, ends here with nothing to do.
    if (settings->value(Key(number)).toString() != path || restore == path)
        return {};
    if (restore.isEmpty())
        settings->remove(Key(number));
    else
        settings->setValue(Key(number), restore);
    return Sync(*settings) ? QString() : fileName + QStringLiteral(": cannot be written");
}

} // namespace mv61q
