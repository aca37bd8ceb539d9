#pragma once

// Where the records are kept: an SQLite file (the default: records.sqlite in the tool's data folder,
// created on first use), a PostgreSQL database shared by a team, or nowhere ("none").
//
// A PostgreSQL location is a URL:
//   postgresql://USER@HOST[:PORT]/DATABASE[?host=SOCKET-FOLDER][&passfile=FILE][&sslmode=MODE][&connect_timeout=S]
// The password is never part of it (a URL in the settings file or on a command line would show it):
// it comes from `passfile` (a file only its owner can read; its first line), else from the environment
// variable MV61Q_RECORDS_PASSWORD, else libpq finds it as usual (PGPASSWORD, ~/.pgpass).
//
// The window's settings file holds the location as key Location of section [Records]; mv61q-cli's
// --records overrides it.

#include <QString>

#include <optional>

namespace mv61q::records {

struct Location {
    enum class Kind { None, Sqlite, Postgres };
    Kind kind = Kind::None;
    QString path; // Sqlite: the file

    // Postgres
    QString host;     // a host name or address, or a socket folder (absolute path)
    int port = 5432;
    QString database;
    QString user;
    QString passfile;
    QString sslmode;
    int connectTimeoutS = 5;

    // For messages and the queue's file name: the URL or path, never a password.
    QString Describe() const;
    static Location SqliteFile(const QString& path);
};

struct ParsedLocation {
    std::optional<Location> location;
    QString error;
};

// "none"/"off", a postgresql:// URL, or a path of an SQLite file (relative to the working folder).
ParsedLocation ParseLocation(const QString& text);

// records.sqlite in the tool's data folder (XDG_DATA_HOME/mv61q on Linux).
QString DefaultSqlitePath();
// The folder of the local queue of records not yet written (the tool's data folder).
QString QueueFolder();

// The location in effect: `given` (a command line's --records) when not empty, else the settings
// file's [Records] Location, else the default SQLite file.
ParsedLocation ResolveLocation(const QString& given);
inline constexpr const char* SettingsKey = "Records/Location";

// The password for a PostgreSQL location: from its passfile (refused when others may read it), else
// MV61Q_RECORDS_PASSWORD; empty when neither gives one. `error` says why a passfile was refused.
QString PasswordOf(const Location& location, QString& error);

} // namespace mv61q::records
