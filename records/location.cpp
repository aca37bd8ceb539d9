/*
 * Turns the text of a records location into a Location, and a Location back into text.
 * ResolveLocation picks which text counts (argument, settings, then a default path) and hands it
 * to ParseLocation, which sorts it into off, a PostgreSQL URL or a file path. A failure comes back
 * as an empty `location` with the reason in `error`, so callers test `location` first. PasswordOf
 * is a separate step on an already parsed Location.
 */
#include "location.h"

#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace mv61q::records {

namespace {

ParsedLocation Refuse(QString why) {
    return {std::nullopt, std::move(why)};
}

ParsedLocation ParsePostgres(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return Refuse(QStringLiteral("not a valid URL: %1").arg(url.errorString()));
    if (!url.password().isEmpty())
        return Refuse(QStringLiteral("the URL holds a password, which would be kept and shown in clear; give it in a "
                                     "file (?passfile=FILE) or in MV61Q_RECORDS_PASSWORD"));
    Location location;
    location.kind = Location::Kind::Postgres;
    location.user = url.userName();
    location.host = url.host();
    location.port = url.port(5432);
    location.database = url.path().mid(1);
    if (location.database.isEmpty() || location.database.contains(QLatin1Char('/')))
        return Refuse(QStringLiteral("the URL names no database (postgresql://USER@HOST/DATABASE)"));
    const QUrlQuery query(url);
    // Parameters are taken in order, so a repeated one ends with its last value. An unknown name
    // is refused, which makes a misspelt sslmode an error instead of a dropped setting.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            if (!QDir::isAbsolutePath(value))
                return Refuse(QStringLiteral("host=: a socket folder is an absolute path"));
            location.host = value;
        } else if (key == QLatin1String("passfile")) {
            if (value.isEmpty())
                return Refuse(QStringLiteral("passfile=: the file name is empty"));
            location.passfile = value;
        } else if (key == QLatin1String("sslmode")) {
            static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                           QStringLiteral("require"), QStringLiteral("verify-ca"),
                                           QStringLiteral("verify-full")};
            if (!modes.contains(value))
                return Refuse(QStringLiteral("sslmode=: one of %1").arg(modes.join(QStringLiteral(", "))));
            location.sslmode = value;
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok || seconds < 1 || seconds > 300)
                return Refuse(QStringLiteral("connect_timeout=: seconds, 1..300"));
            location.connectTimeoutS = seconds;
        } else {
            return Refuse(QStringLiteral("unknown parameter '%1' (host, passfile, sslmode, connect_timeout)").arg(key));
        }
    }
    // Checked after the loop because host= may have supplied or replaced the host.
    if (location.host.isEmpty())
        return Refuse(QStringLiteral("the URL names no host (postgresql://USER@HOST/DATABASE, or ?host=SOCKET-FOLDER)"));
    return {location, {}};
}

} // namespace

// QueueFileFor hashes this text into the queue file's name, so changing its form leaves records
// waiting under the old name. sslmode and the connect timeout are left out: locations that differ
// just in these share a queue.
QString Location::Describe() const {
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::Sqlite:
        return path;
    case Kind::Postgres: {
        QUrl url;
        url.setScheme(QStringLiteral("postgresql"));
        url.setUserName(user);
        QUrlQuery query;
        if (host.startsWith(QLatin1Char('/')))
            query.addQueryItem(QStringLiteral("host"), host);
        else
            url.setHost(host);
        // Written even when it is the default, so a URL without a port and the same URL with :5432
        // give one text.
        url.setPort(port);
        url.setPath(QLatin1Char('/') + database);
        if (!passfile.isEmpty())
            query.addQueryItem(QStringLiteral("passfile"), passfile);
        url.setQuery(query);
        return url.toString();
    }
    }
    return {};
}

// Made absolute against the working folder of this moment, so a later change of folder moves
// neither the file nor its queue's name.
Location Location::SqliteFile(const QString& path) {
    Location location;
    location.kind = Kind::Sqlite;
    location.path = QFileInfo(path).absoluteFilePath();
    return location;
}

ParsedLocation ParseLocation(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Refuse(QStringLiteral("the records location is empty"));
    // The match is exact and case-sensitive: None would be a file of that name. Off is a success
    // with Kind::None, not an empty `location`.
    if (trimmed == QLatin1String("none") || trimmed == QLatin1String("off"))
        return {Location{}, {}};
    if (trimmed.startsWith(QLatin1String("postgresql://")) || trimmed.startsWith(QLatin1String("postgres://"))) {
        ParsedLocation parsed = ParsePostgres(trimmed);
        if (!parsed.location)
            parsed.error = QStringLiteral("records location: ") + parsed.error;
        return parsed;
    }
    if (trimmed.contains(QLatin1String("://")))
        return Refuse(QStringLiteral("records location: a postgresql:// URL or the path of an SQLite file"));
    return {Location::SqliteFile(trimmed), {}};
}

QString DefaultSqlitePath() {
    return QueueFolder() + QStringLiteral("/records.sqlite");
}

QString QueueFolder() {
    // GenericDataLocation holds no application name, so different programs of one user share this
    // folder. It is not created here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mv61q");
}

ParsedLocation ResolveLocation(const QString& given) {
    // Blank text depends on its source: spaces in `given` reach ParseLocation and are refused,
    // while spaces in the settings fall through to the default file.
    if (!given.isEmpty())
        return ParseLocation(given);
    const auto settings = OpenSettings();
    const QString stored = settings->value(QLatin1String(SettingsKey)).toString();
    if (!stored.trimmed().isEmpty()) {
        ParsedLocation parsed = ParseLocation(stored);
        if (!parsed.location)
            parsed.error = QStringLiteral("%1 [Records] Location: %2").arg(settings->fileName(), parsed.error);
        return parsed;
    }
    return {Location::SqliteFile(DefaultSqlitePath()), {}};
}

// `error` is written only on a refusal, so pass it in empty: an empty result with an empty `error`
// means no password was found. A named passfile rules out the environment variable, even when its
// first line is blank.
QString PasswordOf(const Location& location, QString& error) {
    if (!location.passfile.isEmpty()) {
        const QFileInfo info(location.passfile);
        if (!info.isFile()) {
            error = QStringLiteral("the password file %1 is not a file").arg(location.passfile);
            return {};
        }
        // Mode 0640 sets ReadGroup and is refused; 0600 sets none of these four bits and passes.
        if (info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)) {
            error = QStringLiteral("the password file %1 may be read by others; make it the owner's alone (chmod 600)")
                        .arg(location.passfile);
            return {};
        }
        QFile file(location.passfile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the password file %1: %2").arg(location.passfile, file.errorString());
            return {};
        }
        // Just the line end goes: spaces around the password stay part of it.
        return QString::fromUtf8(file.readLine(4096)).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    return qEnvironmentVariable("MV61Q_RECORDS_PASSWORD");
}

} // namespace mv61q::records
