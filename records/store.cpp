/*
 * Keeps the program's records in an SQLite file or a PostgreSQL database through one named Qt
 * connection per Store. Open runs OpenBare to configure and open the connection, then migrates the
 * schema; Put dispatches a record by its type to the matching Put method. Those methods write
 * through Exec, which returns the error text and also leaves the full error in a per-thread slot
 * that RefusedRecord reads, so RefusedRecord is meaningful directly after a failed Put on the same
 * thread. Queries go through Select into a Table, and some of them then work out extra columns or
 * rebuild records from its rows by column position.
 */
#include "store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <atomic>
#include <sys/stat.h>

namespace mv61q::records {

namespace {

// Writes times in UTC and in one fixed layout, so that comparing them as text also orders them in
// time: 12:00:00.500 at +02:00 becomes 10:00:00.500Z. The last_seen comparison, MAX(c.time) and
// the `since` filter use times in this form.
QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A missing value becomes a null variant that still carries its type, which Bound passes on
// unchanged, so the column gets NULL and not 0.
QVariant Optional(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

QVariant Optional(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

// Device and inode of a file; 0 when there is none.
unsigned long long FileId(const QString& path) {
    // stat follows symbolic links, so the identity is that of the file a link leads to, not of the
    // link.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The device goes above bit 40 so that ordinary inode numbers do not overlap it: device 2 and
    // inode 5 give 2199023255552 ^ 5 = 2199023255557.
    return (static_cast<unsigned long long>(info.st_dev) << 40) ^ static_cast<unsigned long long>(info.st_ino);
}

// The error of the last statement that failed on this thread (a Store is used by one thread).
QSqlError& LastError() {
    // One slot per thread, shared by the Stores used on that thread: a later failure in another
    // Store replaces what is here.
    thread_local QSqlError error;
    return error;
}

// Qt keeps connections in a process-wide registry by name, and adding a name twice replaces the
// first connection. The atomic counter gives each Store its own name, whichever thread opens it;
// the first is mv61q-records-1.
QString NewConnectionName() {
    static std::atomic<int> next{0};
    return QStringLiteral("mv61q-records-%1").arg(++next);
}

// An empty text is bound as an empty text: the drivers would bind a null QString as NULL. A NULL is
// asked for with a null variant.
QVariant Bound(const QVariant& value) {
    // In Qt 6 a variant holding a null QString is itself not null, which is how this case is told
    // apart from the typed null variants that must stay NULL.
    if (!value.isNull() && value.typeId() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

// Runs one writing statement and returns an empty text on success. On failure it returns the error
// text and stores the whole error in LastError, because the native code would be lost in the text.
// `rows` is set only on success.
QString Exec(QSqlDatabase db, const QString& sql, const QVariantList& values, int* rows = nullptr) {
    QSqlQuery query(db);
    const auto failed = [&] {
        LastError() = query.lastError();
        return query.lastError().text();
    };
    if (values.isEmpty()) { // BEGIN and COMMIT, which PostgreSQL does not prepare
        if (!query.exec(sql))
            return failed();
    } else {
        if (!query.prepare(sql))
            return failed();
        // Placeholders are positional: the n-th value fills the n-th `?`, so a statement's column
        // list and its value list have to be changed together.
        for (const QVariant& value : values)
            query.addBindValue(Bound(value));
        if (!query.exec())
            return failed();
    }
    // An INSERT that ends in ON CONFLICT DO NOTHING succeeds with 0 rows here; PutCalibration
    // depends on that to recognise a repeated record.
    if (rows != nullptr)
        *rows = query.numRowsAffected();
    return {};
}

// An empty error stays empty, so callers can wrap a result without first testing whether it
// failed.
QString Prefixed(const QString& what, const QString& error) {
    return error.isEmpty() ? error : what + QStringLiteral(": ") + error;
}

} // namespace

// Does not touch the connection: OpenBare registers it under this name afterwards, and the
// destructor takes it out again.
Store::Store(Location location, QString connection, Dialect dialect)
    : m_location(std::move(location)), m_connection(std::move(connection)), m_dialect(dialect) {}

Store::~Store() {
    {
        // The inner block ends the life of this handle before removeDatabase, since Qt requires
        // that no handle to a connection is in use when it is removed. Passing false keeps the
        // lookup from reopening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Passing false means a closed connection is returned as it is, not quietly opened again.
QSqlDatabase Store::Database() const {
    return QSqlDatabase::database(m_connection, false);
}

// Each early return after the Store is made lets its destructor remove the half-configured
// connection, so a failed open leaves no entry in Qt's registry.
std::unique_ptr<Store> Store::OpenBare(const Location& location, QString& error, const StoreOptions& options) {
    const QString where = location.Describe();
    if (location.kind == Location::Kind::None) {
        error = QStringLiteral("no records location");
        return nullptr;
    }
    const bool sqlite = location.kind == Location::Kind::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    // Tested before addDatabase, which for an absent driver gives an invalid connection and a less
    // helpful error at open.
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        error = QStringLiteral("cannot open the records at %1: Qt's %2 driver is not installed (Debian: %3)")
                    .arg(where, sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"),
                         sqlite ? QStringLiteral("libqt6sql6-sqlite") : QStringLiteral("libqt6sql6-psql"));
        return nullptr;
    }
    const QString name = NewConnectionName();
    // Declared before `db` on purpose: locals are destroyed in reverse order, so on a failed open
    // the handle is gone before the Store's destructor removes the connection.
    std::unique_ptr<Store> store(new Store(location, name, sqlite ? Dialect::Sqlite : Dialect::Postgres));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    if (sqlite) {
        const QFileInfo file(location.path);
        // A FIFO or a device where the file should be would hang or wreck the open; refuse it.
        if (file.exists() && !file.isFile()) {
            error = QStringLiteral("cannot open the records at %1: it is not a file").arg(where);
            return nullptr;
        }
        // SQLite creates a missing file but not its folder. mkpath also succeeds when the folder
        // exists already.
        if (!QDir().mkpath(file.absolutePath())) {
            error = QStringLiteral("cannot open the records at %1: cannot create the folder %2").arg(where, file.absolutePath());
            return nullptr;
        }
        db.setDatabaseName(location.path);
        // Connection options take effect when the connection is opened, so they have to be set
        // before open().
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs));
    } else {
        QString passwordError;
        const QString password = PasswordOf(location, passwordError);
        if (!passwordError.isEmpty()) {
            error = QStringLiteral("cannot open the records at %1: %2").arg(where, passwordError);
            return nullptr;
        }
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setDatabaseName(location.database);
        db.setUserName(location.user);
        db.setPassword(password);
        // The units differ: connect_timeout is in seconds, statement_timeout in milliseconds. The
        // inner quotes keep `-c statement_timeout=...` together as one value of `options`,
        // although it contains a space.
        QStringList connect{QStringLiteral("connect_timeout=%1").arg(location.connectTimeoutS),
                            QStringLiteral("application_name=mv61q"),
                            QStringLiteral("options='-c statement_timeout=%1'").arg(options.statementTimeoutMs)};
        // With no sslmode given the option is left out, and the PostgreSQL client library applies
        // its own default.
        if (!location.sslmode.isEmpty())
            connect << QStringLiteral("sslmode=%1").arg(location.sslmode);
        db.setConnectOptions(connect.join(QLatin1Char(';')));
    }
    if (!db.open()) {
        error = QStringLiteral("cannot open the records at %1: %2").arg(where, db.lastError().text());
        return nullptr;
    }
    if (sqlite) {
        // Turning WAL on is refused at once (no busy wait) while another program turns it on or
        // creates the tables: tried again for the busy time-out.
        QElapsedTimer waited;
        // The time-out is measured over the whole loop, not per attempt. With the default of 10000
        // ms and a 20 ms pause, that is at most about 500 attempts.
        waited.start();
        for (;;) {
            QSqlQuery wal(db);
            if (wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && wal.next())
                break;
            // 5 is SQLite's busy code. Another error would not go away by waiting, so it ends the
            // open at once.
            const bool busy = wal.lastError().nativeErrorCode() == QLatin1String("5");
            if (!busy || waited.elapsed() > options.busyTimeoutMs) {
                error = QStringLiteral("cannot open the records at %1: %2").arg(where, wal.lastError().text());
                return nullptr;
            }
            QThread::msleep(20);
        }
        // SQLite keeps this setting per connection, not in the file, and ignores a change to it
        // inside a transaction; it is therefore set on each open, before a transaction begins.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        // Taken after the open, because on first use the file does not exist earlier and its
        // identity would be 0.
        store->m_fileId = FileId(location.path);
    }
    return store;
}

// OpenBare followed by the migration. If the migration fails, the Store goes out of scope here and
// its connection is closed and removed.
std::unique_ptr<Store> Store::Open(const Location& location, QString& error, const StoreOptions& options) {
    std::unique_ptr<Store> store = OpenBare(location, error, options);
    if (!store)
        return nullptr;
    QSqlDatabase db = store->Database();
    const MigrationResult migrated = Migrate(db, store->m_dialect);
    if (!migrated.error.isEmpty()) {
        error = QStringLiteral("cannot use the records at %1: %2").arg(location.Describe(), migrated.error);
        return nullptr;
    }
    return store;
}

// An open SQLite connection keeps working on a file that was deleted or renamed, so a successful
// statement would prove nothing. Instead the path is looked up again: a copy put in its place has
// another inode, and the answer is false. A server is asked with a trivial query.
bool Store::StillThere() const {
    if (m_dialect == Dialect::Sqlite)
        return m_fileId != 0 && FileId(m_location.path) == m_fileId;
    QSqlQuery ping(Database());
    return ping.exec(QStringLiteral("SELECT 1"));
}

// Judges by the native code in LastError. Put empties that slot first, so after a success the code
// is empty and the answer is false. PutReference and PutInterval store a matching code themselves
// when they turn a record down without a failed statement.
bool Store::RefusedRecord() const {
    const QSqlError& error = LastError();
    const QString code = error.nativeErrorCode();
    if (m_dialect == Dialect::Sqlite) // SQLITE_CONSTRAINT, SQLITE_MISMATCH, SQLITE_TOOBIG
        return code == QLatin1String("19") || code == QLatin1String("20") || code == QLatin1String("18");
    // Integrity constraint violations and data exceptions (SQLSTATE classes 23 and 22).
    return code.startsWith(QLatin1String("23")) || code.startsWith(QLatin1String("22"));
}

// Clears the error of the previous record before dispatching. The last branch takes whatever type
// is not named above it, so a new alternative of Record needs its own branch.
QString Store::Put(const Record& record) {
    LastError() = QSqlError();
    return std::visit(
        [this](const auto& r) -> QString {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, ModuleSeen>)
                return PutModule(r);
            else if constexpr (std::is_same_v<T, WriteRecord>)
                return PutWrite(r);
            else if constexpr (std::is_same_v<T, ReferenceStandard>)
                return PutReference(r);
            else if constexpr (std::is_same_v<T, CalibrationRecord>)
                return PutCalibration(r);
            else
                return PutInterval(r);
        },
        record);
}

// Inserts the module or updates its row. The update leaves due_interval_months alone, so a
// sighting does not reset an interval set by PutInterval. With 10:00 stored, a sighting from 09:00
// changes nothing and still counts as success, while one with the same time replaces the row's
// values.
QString Store::PutModule(const ModuleSeen& m) {
    // An older sighting (a queue written late) never hides a newer one; a sighting without the
    // configuration keeps the one last read.
    return Prefixed(QStringLiteral("module %1").arg(m.moduleId),
                    Exec(Database(),
                         QStringLiteral("INSERT INTO modules (module_id, last_seen, port, line, station, config) "
                                        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (module_id) DO UPDATE SET "
                                        "last_seen = excluded.last_seen, port = excluded.port, line = excluded.line, "
                                        "station = excluded.station, config = COALESCE(excluded.config, modules.config) "
                                        "WHERE excluded.last_seen >= modules.last_seen"),
                         {m.moduleId, UtcText(m.time), m.port, m.line, m.station,
                          m.config.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(m.config)}));
}

// A uid that is already present is left as it is and reported as success, so a queue can be
// replayed from its start.
QString Store::PutWrite(const WriteRecord& w) {
    return Prefixed(QStringLiteral("write"),
                    Exec(Database(),
                         QStringLiteral("INSERT INTO writes (uid, time, os_user, program, activity, port, line, station, "
                                        "module_id, what, value_before, value_written, value_read_back, outcome, "
                                        "detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                        "ON CONFLICT (uid) DO NOTHING"),
                         {w.uid, UtcText(w.time), w.osUser, w.program, w.activity, w.port, w.line, w.station,
                          Optional(w.moduleId), w.what, w.before, w.written, w.readBack, w.outcome, w.detail}));
}

// Looks first for the same serial number and certificate under another uid, to give a readable
// message. The same uid passes this test and meets ON CONFLICT DO NOTHING. If the lookup itself
// fails, the INSERT still runs and reports its own error.
QString Store::PutReference(const ReferenceStandard& r) {
    QSqlQuery existing(Database());
    existing.prepare(QStringLiteral("SELECT uid FROM reference_standards WHERE serial = ? AND certificate = ?"));
    existing.addBindValue(r.serial);
    existing.addBindValue(r.certificate);
    if (existing.exec() && existing.next() && existing.value(0).toString() != r.uid) {
        // No statement failed here, so an error is made with the code of a constraint violation
        // (23505 is PostgreSQL's unique violation). RefusedRecord then answers true, and the
        // caller can tell that a retry is useless.
        LastError() = QSqlError(QString(), QString(), QSqlError::StatementError,
                                m_dialect == Dialect::Sqlite ? QStringLiteral("19") : QStringLiteral("23505"));
        return QStringLiteral("a reference with serial number %1 and certificate %2 is recorded already")
            .arg(r.serial, r.certificate);
    }
    return Prefixed(QStringLiteral("reference %1").arg(r.name),
                    Exec(Database(),
                         QStringLiteral("INSERT INTO reference_standards (uid, name, serial, certificate, calibrated_on, "
                                        "valid_until, expanded_uncertainty, coverage_factor) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                        "?) ON CONFLICT (uid) DO NOTHING"),
                         {r.uid, r.name, r.serial, r.certificate, r.calibratedOn.toString(Qt::ISODate),
                          r.validUntil.toString(Qt::ISODate), r.expandedUncertainty, r.coverageFactor}));
}

// Writes the calibration and its channels in one transaction, so that readers see the whole
// calibration or none of it.
QString Store::PutCalibration(const CalibrationRecord& c) {
    QSqlDatabase db = Database();
    const QString what = QStringLiteral("calibration %1").arg(c.certificateNumber);
    // A failure here returns directly, since no transaction was begun that would need a rollback.
    if (QString error = Exec(db, m_dialect == Dialect::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), {});
        !error.isEmpty())
        return Prefixed(what, error);
    // Undoes the head row and the channels written so far, and leaves LastError at the failure
    // that led here, because RefusedRecord must judge that and not the ROLLBACK.
    const auto fail = [&](const QString& error) {
        const QSqlError cause = LastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        LastError() = cause;
        return Prefixed(what, error);
    };
    int inserted = 0;
    // The reference's details are copied into the row, not linked by its uid, so the calibration
    // keeps the values that applied when it was made.
    QString error = Exec(
        db,
        QStringLiteral("INSERT INTO calibrations (uid, certificate_number, time, module_id, port, line, station, "
                       "reference_name, reference_serial, reference_certificate, reference_valid_until, reference_u, "
                       "reference_k, expired_reference_allowed, ambient, operator, method, tolerance_rule, decision_rule, "
                       "os_user, program, reference_calibrated_on, reference_temperature, reference_channel, "
                       "confirmation_reference, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (uid) DO NOTHING"),
        {c.uid, c.certificateNumber, UtcText(c.time), Optional(c.moduleId), c.port, c.line, c.station, c.reference.name,
         c.reference.serial, c.reference.certificate, c.reference.validUntil.toString(Qt::ISODate),
         c.reference.expandedUncertainty, c.reference.coverageFactor, c.expiredReferenceAllowed ? 1 : 0,
         Optional(c.ambient), c.operatorName, c.method, c.toleranceRule, c.decisionRule, c.osUser, c.program,
         c.reference.calibratedOn.toString(Qt::ISODate), Optional(c.referenceTemperature), Optional(c.referenceChannel), Optional(c.confirmationReference), c.outcome},
        &inserted);
    if (!error.isEmpty())
        return fail(error);
    // 0 rows means this uid was stored before, and its channels were committed with it. Adding
    // them again would repeat them or fail; the COMMIT below then just ends the transaction.
    if (inserted > 0) {
        for (const CalibrationChannel& ch : c.channels) {
            error = Exec(db,
                         QStringLiteral("INSERT INTO calibration_channels (calibration_uid, channel, type, samples, mean, "
                                        "std_dev, as_found, old_offset, new_offset, as_left, u_reference, u_resolution, "
                                        "u_repeatability, u_stability, expanded_u, coverage_factor, tolerance, verdict, "
                                        "write_state, confirmation_mean, drift_per_minute, sampling_seconds, note) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {c.uid, ch.channel, ch.type, ch.samples, Optional(ch.mean), Optional(ch.stdDev),
                          Optional(ch.asFound), ch.oldOffset, Optional(ch.newOffset), Optional(ch.asLeft), ch.uReference,
                          ch.uResolution, ch.uRepeatability, ch.uStability, ch.expandedU, ch.coverageFactor,
                          Optional(ch.tolerance), ch.verdict, ch.writeState, Optional(ch.confirmationMean),
                          Optional(ch.driftPerMinute), ch.samplingSeconds, ch.note});
            if (!error.isEmpty())
                return fail(error);
        }
    }
    if (QString failed = Exec(db, QStringLiteral("COMMIT"), {}); !failed.isEmpty())
        return fail(failed);
    return {};
}

// Updates and never inserts: a module must have been recorded by PutModule before it can have an
// interval. Setting the interval it already has still counts as one row, so 0 rows means that the
// module is unknown.
QString Store::PutInterval(const DueInterval& d) {
    int rows = 0;
    const QString error = Exec(Database(), QStringLiteral("UPDATE modules SET due_interval_months = ? WHERE module_id = ?"),
                               {d.months, d.moduleId}, &rows);
    if (!error.isEmpty())
        return Prefixed(QStringLiteral("interval of module %1").arg(d.moduleId), error);
    if (rows == 0) {
        // As in PutReference, a made-up error marks this as a refusal; 23503 is PostgreSQL's
        // foreign key violation.
        LastError() = QSqlError(QString(), QString(), QSqlError::StatementError,
                                m_dialect == Dialect::Sqlite ? QStringLiteral("19") : QStringLiteral("23503"));
        return QStringLiteral("module %1 has not been seen: there is no record of it").arg(d.moduleId);
    }
    return {};
}

// Shared by the queries that return rows. Failures are reported in `error` of the Table and do not
// touch LastError, so they cannot change what RefusedRecord says.
Table Store::Select(const QString& sql, const QVariantList& values) const {
    Table table;
    QSqlQuery query(Database());
    // Rows are read once from first to last, so the driver need not keep the earlier ones for
    // going back. This has to be set before the query runs.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        table.error = query.lastError().text();
        return table;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        table.error = query.lastError().text();
        return table;
    }
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        table.columns << record.fieldName(i);
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < record.count(); ++i)
            row << query.value(i);
        table.rows.push_back(std::move(row));
    }
    // next() returns false at the end and also on an error, so the two are told apart here. Rows
    // read before the error stay in the table, which is why callers have to look at `error` first.
    if (query.lastError().isValid())
        table.error = query.lastError().text();
    return table;
}

// Lists modules with their due date and state. A module without its own interval gets
// DefaultDueMonths, and one without calibrations gets NULL as last_calibration.
Table Store::Modules(const DueFilter& due) const {
    Table table = Select(QStringLiteral("SELECT m.module_id, m.last_seen, m.port, m.line, m.station, "
                                        "COALESCE(m.due_interval_months, %1) AS interval_months, "
                                        "(SELECT MAX(c.time) FROM calibrations c WHERE c.module_id = m.module_id) "
                                        "AS last_calibration, m.config FROM modules m ORDER BY m.module_id")
                             .arg(DefaultDueMonths),
                         {});
    if (!table.error.isEmpty())
        return table;
    // The due date and its state, worked out here: month arithmetic differs between the databases.
    Table shown;
    shown.columns = QStringList{QStringLiteral("module_id"), QStringLiteral("last_seen"), QStringLiteral("port"),
                                QStringLiteral("line"), QStringLiteral("station"), QStringLiteral("interval_months"),
                                QStringLiteral("last_calibration"), QStringLiteral("due"), QStringLiteral("state"),
                                QStringLiteral("config")};
    for (const QVariantList& row : table.rows) {
        const QDateTime last = QDateTime::fromString(row[6].toString(), Qt::ISODateWithMs);
        QString state;
        QVariant dueText(QMetaType::fromType<QString>());
        // A NULL reads as an empty text, which is no valid date; `due` then stays null.
        if (!last.isValid()) {
            state = QStringLiteral("never calibrated");
        } else {
            // Calibrated on 15 January 2024 with 12 months, a module is due on 15 January 2025. On
            // 20 December 2024 the default 30 days reach to 19 January, so it is "due"; with
            // withinDays = 7 they reach to 27 December, so it is "ok" and is left out below.
            // Adding a month to 31 January gives the last day of February.
            const QDateTime dueAt = last.addMonths(row[5].toInt());
            dueText = UtcText(dueAt);
            if (dueAt < due.now)
                state = QStringLiteral("overdue");
            else if (dueAt <= due.now.addDays(due.withinDays.value_or(DueSoonDays)))
                state = QStringLiteral("due");
            else
                state = QStringLiteral("ok");
        }
        if (due.withinDays && state == QLatin1String("ok"))
            continue;
        // `due` and `state` go in before the configuration, which moves from index 7 to 9; the
        // order must match shown.columns.
        shown.rows.push_back({row[0], row[1], row[2], row[3], row[4], row[5], row[6], dueText, state, row[7]});
    }
    return shown;
}

Table Store::Writes(std::optional<int> moduleId, std::optional<QDateTime> since) const {
    // `WHERE 1 = 1` lets each filter be appended with AND, whichever of them is given. Each
    // appends its value at the same moment, which keeps placeholders and values in step.
    QString sql = QStringLiteral("SELECT time, module_id, port, line, station, program, os_user, activity, what, "
                                 "value_before, value_written, value_read_back, outcome, detail FROM writes WHERE 1 = 1");
    QVariantList values;
    if (moduleId) {
        sql += QStringLiteral(" AND module_id = ?");
        values << *moduleId;
    }
    if (since) {
        sql += QStringLiteral(" AND time >= ?");
        values << UtcText(*since);
    }
    // The id settles the order of writes that share a millisecond.
    return Select(sql + QStringLiteral(" ORDER BY time, id"), values);
}

// The condition and its value depend on the same test of moduleId, so the number of placeholders
// always equals the number of values.
Table Store::Calibrations(std::optional<int> moduleId) const {
    return Select(QStringLiteral("SELECT certificate_number, time, module_id, port, line, station, reference_name, "
                                 "reference_serial, reference_certificate, reference_valid_until, reference_u, "
                                 "reference_k, expired_reference_allowed, ambient, operator, method, tolerance_rule, "
                                 "decision_rule, os_user, program FROM calibrations%1 ORDER BY time, id")
                      .arg(moduleId ? QStringLiteral(" WHERE module_id = ?") : QString()),
                  moduleId ? QVariantList{*moduleId} : QVariantList{});
}

Table Store::CalibrationChannels(std::optional<int> moduleId) const {
    return Select(QStringLiteral("SELECT c.certificate_number, c.module_id, ch.channel, ch.type, ch.samples, ch.mean, "
                                 "ch.std_dev, ch.as_found, ch.old_offset, ch.new_offset, ch.as_left, ch.u_reference, "
                                 "ch.u_resolution, ch.u_repeatability, ch.u_stability, ch.expanded_u, "
                                 "ch.coverage_factor, ch.tolerance, ch.verdict, ch.write_state FROM calibration_channels "
                                 "ch JOIN calibrations c ON c.uid = ch.calibration_uid%1 ORDER BY c.time, c.id, "
                                 "ch.channel")
                      .arg(moduleId ? QStringLiteral(" WHERE c.module_id = ?") : QString()),
                  moduleId ? QVariantList{*moduleId} : QVariantList{});
}

Table Store::References(const QDate& today) const {
    Table table = Select(QStringLiteral("SELECT name, serial, certificate, calibrated_on, valid_until, "
                                        "expanded_uncertainty, coverage_factor FROM reference_standards "
                                        "ORDER BY name, valid_until, id"),
                         {});
    if (!table.error.isEmpty())
        return table;
    table.columns << QStringLiteral("state");
    // The last day still counts: valid until 31 March is "valid" on 31 March and "expired" on 1
    // April. A date that cannot be read compares as earlier than any real one, so it shows as
    // "expired".
    for (QVariantList& row : table.rows)
        row << (QDate::fromString(row[4].toString(), Qt::ISODate) < today ? QStringLiteral("expired")
                                                                            : QStringLiteral("valid"));
    return table;
}

std::vector<ReferenceStandard> Store::ReferenceStandards(QString& error) const {
    const Table table = Select(QStringLiteral("SELECT uid, name, serial, certificate, calibrated_on, valid_until, "
                                              "expanded_uncertainty, coverage_factor FROM reference_standards "
                                              "ORDER BY name, serial, valid_until, id"),
                               {});
    error = table.error;
    std::vector<ReferenceStandard> references;
    // The values fill ReferenceStandard by position, so the SELECT list has to follow the order of
    // its fields.
    for (const QVariantList& row : table.rows)
        references.push_back({row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString(),
                              QDate::fromString(row[4].toString(), Qt::ISODate),
                              QDate::fromString(row[5].toString(), Qt::ISODate), row[6].toDouble(), row[7].toDouble()});
    return references;
}

std::optional<CalibrationRecord> Store::Calibration(const QString& certificateNumber, QString& error) const {
    const auto number = [](const QVariant& value) {
        return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
    };
    const Table head = Select(
        QStringLiteral("SELECT uid, time, module_id, port, line, station, reference_name, reference_serial, "
                       "reference_certificate, reference_valid_until, reference_u, reference_k, "
                       "expired_reference_allowed, ambient, operator, method, tolerance_rule, decision_rule, os_user, "
                       "program, reference_temperature, reference_channel, confirmation_reference, outcome, "
                       "reference_calibrated_on "
                       "FROM calibrations WHERE certificate_number = ?"),
        {certificateNumber});
    error = head.error;
    // An unknown certificate number leaves `error` empty, which is how the caller tells it from a
    // failed query.
    if (!error.isEmpty() || head.rows.empty())
        return std::nullopt;
    const QVariantList& h = head.rows.front();
    CalibrationRecord c;
    c.uid = h[0].toString();
    c.certificateNumber = certificateNumber;
    c.time = QDateTime::fromString(h[1].toString(), Qt::ISODateWithMs);
    c.moduleId = h[2].isNull() ? std::nullopt : std::optional<int>(h[2].toInt());
    c.port = h[3].toString();
    c.line = h[4].toString();
    c.station = h[5].toInt();
    // The uid stays empty, because the calibration row does not hold it. The empty date is a
    // placeholder for calibratedOn, filled from column 24 further down.
    c.reference = {QString(), h[6].toString(), h[7].toString(), h[8].toString(), QDate(),
                   QDate::fromString(h[9].toString(), Qt::ISODate), h[10].toDouble(), h[11].toDouble()};
    c.expiredReferenceAllowed = h[12].toInt() != 0;
    c.ambient = number(h[13]);
    c.operatorName = h[14].toString();
    c.method = h[15].toString();
    c.toleranceRule = h[16].toString();
    c.decisionRule = h[17].toString();
    c.osUser = h[18].toString();
    c.program = h[19].toString();
    c.referenceTemperature = number(h[20]);
    c.referenceChannel = h[21].isNull() ? std::nullopt : std::optional<int>(h[21].toInt());
    c.confirmationReference = number(h[22]);
    c.outcome = h[23].toString();
    c.reference.calibratedOn = QDate::fromString(h[24].toString(), Qt::ISODate);
    const Table channels = Select(
        QStringLiteral("SELECT channel, type, samples, mean, std_dev, as_found, old_offset, new_offset, as_left, "
                       "u_reference, u_resolution, u_repeatability, u_stability, expanded_u, coverage_factor, "
                       "tolerance, verdict, write_state, confirmation_mean, drift_per_minute, sampling_seconds, note "
                       "FROM calibration_channels WHERE calibration_uid = ? ORDER BY channel"),
        {c.uid});
    error = channels.error;
    // Returns nothing if the channels cannot be read, so that no certificate is made from the head
    // alone.
    if (!error.isEmpty())
        return std::nullopt;
    // The indexes follow the SELECT above; a column added in its middle shifts those after it.
    for (const QVariantList& r : channels.rows) {
        CalibrationChannel ch;
        ch.channel = r[0].toInt();
        ch.type = r[1].toString();
        ch.samples = r[2].toInt();
        ch.mean = number(r[3]);
        ch.stdDev = number(r[4]);
        ch.asFound = number(r[5]);
        ch.oldOffset = r[6].toDouble();
        ch.newOffset = number(r[7]);
        ch.asLeft = number(r[8]);
        ch.uReference = r[9].toDouble();
        ch.uResolution = r[10].toDouble();
        ch.uRepeatability = r[11].toDouble();
        ch.uStability = r[12].toDouble();
        ch.expandedU = r[13].toDouble();
        ch.coverageFactor = r[14].toDouble();
        ch.tolerance = number(r[15]);
        ch.verdict = r[16].toString();
        ch.writeState = r[17].toString();
        ch.confirmationMean = number(r[18]);
        ch.driftPerMinute = number(r[19]);
        ch.samplingSeconds = r[20].toDouble();
        ch.note = r[21].toString();
        c.channels.push_back(ch);
    }
    return c;
}

} // namespace mv61q::records
