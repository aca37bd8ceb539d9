#pragma once

// The records' tables and their history: each schema version is a list of statements that takes a
// database from the version before to it, in one transaction. A database is brought up to the newest
// version this program knows when it is opened; one newer than that is refused before anything is
// read or written, since this program would not know what it holds.

#include <QSqlDatabase>
#include <QString>

namespace mv61q::records {

enum class Dialect { Sqlite, Postgres };

inline constexpr int LatestSchemaVersion = 4;

struct MigrationResult {
    int found = 0;  // the version the database had (0: empty)
    int now = 0;    // the version it has now
    QString error;  // empty when it went through
};

// Brings `db` (open) to `target` (≤ LatestSchemaVersion). Two programs doing it at once take turns:
// the second finds the work done.
MigrationResult Migrate(QSqlDatabase& db, Dialect dialect, int target = LatestSchemaVersion);

// "BEGIN IMMEDIATE" on SQLite (the write lock at once, so that a busy time-out applies instead of a
// deadlock), "BEGIN" on PostgreSQL.
QString BeginWrite(QSqlDatabase& db, Dialect dialect);

} // namespace mv61q::records
