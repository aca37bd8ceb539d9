#pragma once

// The records database: opened (an SQLite file and its folder created on first use), brought to the
// newest schema, then written record by record and queried for the command line, the window and
// exports. One Store is one connection, used by one thread.
//
// SQLite runs in WAL mode with a busy time-out, so that the window and mv61q-cli writing at once both
// succeed. Every write is idempotent by the record's uid (a queue replayed twice keeps one record).

#include "location.h"
#include "records.h"
#include "schema.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace mv61q::records {

struct StoreOptions {
    int busyTimeoutMs = 10000;  // SQLite: how long a write waits for another writer
    int statementTimeoutMs = 15000; // PostgreSQL: the longest a statement may take
};

// The rows of a query with their column names; `error` when it failed.
struct Table {
    QStringList columns;
    std::vector<QVariantList> rows;
    QString error;
};

inline constexpr int DueSoonDays = 30; // "due" this long before the date, unless asked otherwise

// When a module is due: its last calibration plus its interval.
struct DueFilter {
    QDateTime now;
    std::optional<int> withinDays; // only modules due within this many days (overdue and never calibrated too)
};

class Store {
public:
    // Nothing, and `error` saying why, when the database cannot be opened or brought to the schema.
    static std::unique_ptr<Store> Open(const Location& location, QString& error, const StoreOptions& options = {});
    // Opens without migrating, for tests that build an earlier schema.
    static std::unique_ptr<Store> OpenBare(const Location& location, QString& error, const StoreOptions& options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    Dialect dialect() const { return m_dialect; }
    const Location& location() const { return m_location; }
    // The connection, for tests (never keep a copy past the Store).
    QSqlDatabase Database() const;

    // Writes one record; the error, or empty.
    QString Put(const Record& record);
    // After Put failed: the database refused this record (a constraint, a value it cannot take), as
    // opposed to not being reachable or writable now; writing it again would fail again.
    bool RefusedRecord() const;
    // Still the database that was opened: false when an SQLite file was moved or deleted since (its
    // writes would go nowhere), or a server connection broke.
    bool StillThere() const;

    Table Modules(const DueFilter& due) const;
    Table Writes(std::optional<int> moduleId, std::optional<QDateTime> since) const;
    Table Calibrations(std::optional<int> moduleId) const;
    Table CalibrationChannels(std::optional<int> moduleId) const;
    Table References(const QDate& today) const;
    // The reference standards as records, by name, serial number and validity; `error` when the query failed.
    std::vector<ReferenceStandard> ReferenceStandards(QString& error) const;
    // A calibration whole (its channels too), to make its certificate again; nothing when there is no
    // such certificate number or the query failed (`error` then says why).
    std::optional<CalibrationRecord> Calibration(const QString& certificateNumber, QString& error) const;

private:
    Store(Location location, QString connection, Dialect dialect);
    QString PutModule(const ModuleSeen& module);
    QString PutWrite(const WriteRecord& write);
    QString PutReference(const ReferenceStandard& reference);
    QString PutCalibration(const CalibrationRecord& calibration);
    QString PutInterval(const DueInterval& interval);
    Table Select(const QString& sql, const QVariantList& values) const;

    Location m_location;
    QString m_connection;
    Dialect m_dialect;
    unsigned long long m_fileId = 0; // SQLite: device and inode of the file opened
};

} // namespace mv61q::records
