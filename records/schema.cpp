/*
 * Brings the tables of an SQLite or PostgreSQL database up to a wanted schema version, in a single
 * transaction. Migrate finds the present version, 0 when there is no version table, turns away a
 * database it should not touch, then runs the missing steps in order and commits. Both databases
 * can undo changes to tables, so a step that fails leaves the database as it was before the call.
 * The helpers report errors as text, and an empty text means success.
 */
#include "schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <vector>

namespace mv61q::records {

namespace {

// Statements with the words that differ between SQLite and PostgreSQL as placeholders.
struct Migration {
    // The version the database has once the statements have run. Migrate goes through the list as
    // it stands, so versions must rise from entry to entry.
    int version;
    // One SQL statement an entry, since Qt's SQLite driver does not run several in one exec.
    std::vector<const char*> statements;
};

// A database that has passed a step never runs it again, so a change belongs in a new step at the
// end, with LatestSchemaVersion raised to match. A NOT NULL column added to an existing table
// needs a default, because rows may already be there. Step 1 inserts version 0 so that the later
// UPDATE has a row to change.
const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> migrations{
        {1,
         {"CREATE TABLE schema_version (version INTEGER NOT NULL)",
          "INSERT INTO schema_version (version) VALUES (0)",
          "CREATE TABLE modules (module_id INTEGER PRIMARY KEY, last_seen TEXT NOT NULL, port TEXT NOT NULL, "
          "line TEXT NOT NULL, station INTEGER NOT NULL, config TEXT)",
          "CREATE TABLE writes (id {serial}, uid TEXT NOT NULL UNIQUE, time TEXT NOT NULL, os_user TEXT NOT NULL, "
          "program TEXT NOT NULL, activity TEXT NOT NULL, port TEXT NOT NULL, line TEXT NOT NULL, "
          "station INTEGER NOT NULL, module_id INTEGER, what TEXT NOT NULL, value_before TEXT NOT NULL, "
          "value_written TEXT NOT NULL, value_read_back TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL)",
          "CREATE INDEX writes_by_module ON writes (module_id, time)"}},
        {2,
         {"CREATE TABLE reference_standards (id {serial}, uid TEXT NOT NULL UNIQUE, name TEXT NOT NULL, "
          "serial TEXT NOT NULL, certificate TEXT NOT NULL, calibrated_on TEXT NOT NULL, valid_until TEXT NOT NULL, "
          "expanded_uncertainty {real} NOT NULL, coverage_factor {real} NOT NULL, UNIQUE (serial, certificate))",
          "CREATE TABLE calibrations (id {serial}, uid TEXT NOT NULL UNIQUE, certificate_number TEXT NOT NULL UNIQUE, "
          "time TEXT NOT NULL, module_id INTEGER, port TEXT NOT NULL, line TEXT NOT NULL, station INTEGER NOT NULL, "
          "reference_name TEXT NOT NULL, reference_serial TEXT NOT NULL, reference_certificate TEXT NOT NULL, "
          "reference_valid_until TEXT NOT NULL, reference_u {real} NOT NULL, reference_k {real} NOT NULL, "
          "expired_reference_allowed INTEGER NOT NULL, ambient {real}, operator TEXT NOT NULL, method TEXT NOT NULL, "
          "tolerance_rule TEXT NOT NULL, decision_rule TEXT NOT NULL, os_user TEXT NOT NULL, program TEXT NOT NULL)",
          "CREATE TABLE calibration_channels (calibration_uid TEXT NOT NULL REFERENCES calibrations (uid), "
          "channel INTEGER NOT NULL, type TEXT NOT NULL, samples INTEGER NOT NULL, mean {real}, std_dev {real}, "
          "as_found {real}, old_offset {real} NOT NULL, new_offset {real}, as_left {real}, "
          "u_reference {real} NOT NULL, u_resolution {real} NOT NULL, u_repeatability {real} NOT NULL, "
          "u_stability {real} NOT NULL, expanded_u {real} NOT NULL, coverage_factor {real} NOT NULL, "
          "tolerance {real}, verdict TEXT NOT NULL, write_state TEXT NOT NULL, PRIMARY KEY (calibration_uid, channel))"}},
        {3,
         {"ALTER TABLE modules ADD COLUMN due_interval_months INTEGER",
          "CREATE INDEX calibrations_by_module ON calibrations (module_id, time)"}},
        // What a certificate made again from the records shows beyond the figures of version 2.
        {4,
         {"ALTER TABLE calibrations ADD COLUMN reference_calibrated_on TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE calibrations ADD COLUMN reference_temperature {real}",
          "ALTER TABLE calibrations ADD COLUMN reference_channel INTEGER",
          "ALTER TABLE calibrations ADD COLUMN confirmation_reference {real}",
          "ALTER TABLE calibrations ADD COLUMN outcome TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE calibration_channels ADD COLUMN confirmation_mean {real}",
          "ALTER TABLE calibration_channels ADD COLUMN drift_per_minute {real}",
          "ALTER TABLE calibration_channels ADD COLUMN sampling_seconds {real} NOT NULL DEFAULT 0",
          "ALTER TABLE calibration_channels ADD COLUMN note TEXT NOT NULL DEFAULT ''"}},
    };
    return migrations;
}

// For SQLite "id {serial}" becomes "id INTEGER PRIMARY KEY AUTOINCREMENT", for PostgreSQL "id
// BIGSERIAL PRIMARY KEY". Text without placeholders passes unchanged.
QString Statement(const char* text, Dialect dialect) {
    QString sql = QString::fromLatin1(text);
    const bool sqlite = dialect == Dialect::Sqlite;
    sql.replace(QLatin1String("{serial}"),
                sqlite ? QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT") : QLatin1String("BIGSERIAL PRIMARY KEY"));
    // REAL has eight bytes in SQLite but only four in PostgreSQL, where DOUBLE PRECISION is needed
    // to keep a C++ double whole.
    sql.replace(QLatin1String("{real}"), sqlite ? QLatin1String("REAL") : QLatin1String("DOUBLE PRECISION"));
    return sql;
}

// The query ends with the call, so no statement stays open behind it. Rows of a SELECT are
// dropped, which suits the lock taken in Migrate.
QString Run(QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return {};
    return query.lastError().text();
}

// False means either "no such table" or "could not ask"; only the latter sets error, so the caller
// has to look at it before taking the table as absent.
bool HasTable(QSqlDatabase& db, Dialect dialect, const QString& name, QString& error) {
    QSqlQuery query(db);
    query.prepare(dialect == Dialect::Sqlite
                      ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?")
                      : QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                                       "AND table_name = ?"));
    query.addBindValue(name);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return query.next();
}

// Any table at all (an SQLite file of another program must not be taken over).
bool HasAnyTable(QSqlDatabase& db, Dialect dialect) {
    // A PostgreSQL database may well be shared with other programs, so their tables are no reason
    // to refuse it.
    if (dialect != Dialect::Sqlite)
        return false;
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table'")) && query.next();
}

} // namespace

// IMMEDIATE takes SQLite's write lock at the start. With a plain BEGIN two programs could both
// read the old version and collide only at their first write. The caller ends the transaction with
// COMMIT or ROLLBACK.
QString BeginWrite(QSqlDatabase& db, Dialect dialect) {
    return Run(db, dialect == Dialect::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

// Steps above target are left out, and a database already past target is not taken back. The found
// and now values are for use when error is empty.
MigrationResult Migrate(QSqlDatabase& db, Dialect dialect, int target) {
    MigrationResult result;
    // For failures after the transaction has begun. The rollback undoes the steps already run and
    // also releases PostgreSQL's advisory lock, which lasts as long as the transaction.
    const auto fail = [&](const QString& error) {
        Run(db, QStringLiteral("ROLLBACK"));
        result.error = error;
        return result;
    };
    // Without a transaction there is nothing to roll back, so this returns directly instead of
    // through fail.
    if (QString error = BeginWrite(db, dialect); !error.isEmpty()) {
        result.error = error;
        return result;
    }
    // Programs that open an empty shared database at once take turns here.
    if (dialect == Dialect::Postgres)
        if (QString error = Run(db, QStringLiteral("SELECT pg_advisory_xact_lock(61027)")); !error.isEmpty())
            return fail(error);
    QString error;
    if (HasTable(db, dialect, QStringLiteral("schema_version"), error)) {
        QSqlQuery query(db);
        // A version table without a row is an error too, not version 0: running step 1 would try
        // to create tables that exist.
        if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
            return fail(QStringLiteral("its schema version cannot be read: %1").arg(query.lastError().text()));
        result.found = query.value(0).toInt();
    } else if (!error.isEmpty()) {
        return fail(error);
    } else if (HasAnyTable(db, dialect)) {
        return fail(QStringLiteral("it holds tables of another program, not records of mv61q"));
    }
    // When no step is due, now stays equal to found.
    result.now = result.found;
    // Compared with the newest version known, not with target, so a lower target does not turn
    // away a database this program understands.
    if (result.found > LatestSchemaVersion)
        return fail(QStringLiteral("its schema version is %1, newer than this program knows (%2): use a newer "
                                   "version of mv61q; nothing was read or written")
                        .arg(result.found)
                        .arg(LatestSchemaVersion));
    for (const Migration& migration : Migrations()) {
        // With version 2 found and a target of 4, steps 1 and 2 are skipped and 3 and 4 run.
        if (migration.version <= result.found || migration.version > target)
            continue;
        for (const char* statement : migration.statements)
            if (QString why = Run(db, Statement(statement, dialect)); !why.isEmpty())
                return fail(QStringLiteral("cannot bring it to schema version %1: %2").arg(migration.version).arg(why));
        // Part of the same transaction as the step's tables, so the stored number and the real
        // layout cannot drift apart.
        if (QString why = Run(db, QStringLiteral("UPDATE schema_version SET version = %1").arg(migration.version));
            !why.isEmpty())
            return fail(why);
        result.now = migration.version;
    }
    // Needed even when no step ran, as it ends the transaction and lets waiting programs go on.
    if (QString why = Run(db, QStringLiteral("COMMIT")); !why.isEmpty())
        return fail(why);
    return result;
}

} // namespace mv61q::records
