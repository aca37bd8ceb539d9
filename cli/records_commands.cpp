/*
 * Answers the records commands from the records store, and records the work that other commands do
 * on modules. RunRecords resolves the location, gives queued records time to be written, opens the
 * store and passes it to a RecordsRunner, which turns the store's tables into text, JSON or CSV
 * and the result into an exit code. RecordWork and RecordNewTransports instead return a
 * WorkRecording as a shared_ptr<void>: while the caller holds it, exchanges pass through the log
 * to the recorder, and letting go of it detaches the log and waits for the recorder. AddRecord
 * puts further records in through the same handle.
 */
#include "records_commands.h"

#include "blocking.h"
#include "commands.h"
#include "exchange_log.h"
#include "make_transport.h"
#include "output.h"
#include "recorder.h"
#include "store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace mv61q::cli {

namespace {

using namespace records;
using namespace std::chrono_literals;

// How long the end of a command waits for its records to be written or queued.
constexpr auto RecordsFlushWait = 30s;
// How long a records command waits for records queued earlier to be written first.
constexpr int QueueDrainWaitMs = 10000;

// Writes to stderr, so that stdout holds nothing but the command's output, and hands `code` back
// so that callers can end with `return Report(...)`. Notices that end nothing pass 0 and ignore
// the result.
int Report(const QString& message, int code) {
    std::fprintf(stderr, "mv61q-cli: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    return code;
}

// The log gets this text once for the whole command. A command without a case counts as "read", so
// a new command that changes a module needs its own case. For a profile only the file name is
// kept: profiles/plant.json gives "profile apply plant.json".
QString ActivityOf(const Invocation& run) {
    switch (run.command) {
    case Command::Write:
        return QStringLiteral("write");
    case Command::Restart:
        return QStringLiteral("restart");
    case Command::ResetComm:
        return QStringLiteral("communication reset");
    case Command::ProfileApply:
        return QStringLiteral("profile apply %1").arg(QFileInfo(QString::fromStdString(run.file)).fileName());
    case Command::Calibrate:
        return QStringLiteral("calibration");
    default:
        return QStringLiteral("read");
    }
}

// The recording of one command's work: the client's exchanges go to the log, its records to the
// recorder's thread; at the end what waits for a read-back is handed on and everything is written
// or queued.
class WorkRecording {
public:
    // Records the exchanges of `client`, or with none those of every transport made from now on.
    WorkRecording(const Location& location, const Invocation& run, client::ModuleClient* client)
        : m_recorder(location), m_client(client) {
        // Connected before the log exists, so that no notice about the first records is missed.
        // The lambda has no context object and therefore runs in the thread that emits the signal.
        const auto tell = [](const QString& message) { Report(QStringLiteral("records: ") + message, 0); };
        // Told from the recorder's thread as it happens: the program may end before an event loop runs.
        QObject::connect(&m_recorder, &Recorder::unavailable, tell);
        QObject::connect(&m_recorder, &Recorder::setAside, tell);
        // The log holds a plain pointer to the recorder, while the log itself is shared and can
        // outlive this object. The pointer is good only until the destructor detaches the log.
        m_log = std::make_shared<ExchangeLog>(QStringLiteral("mv61q-cli"),
                                              [recorder = &m_recorder](Record record) { recorder->Add(std::move(record)); });
        m_log->SetActivity(ActivityOf(run));
        // Without a client there is no transport to observe yet and no module to read beforehand,
        // so this mode ends here.
        if (client == nullptr) {
            client::ObserveNewTransports(m_log);
            return;
        }
        // Set before the reading below, so that the log sees that exchange too.
        client->transport().SetObserver(m_log);
        // A write or restart on its own reads nothing first; the record is to name the module and the
        // values before, so they are read here (a module that does not answer is left to the command
        // to report). Not before a communication reset: the module may be off until just before it.
        if (run.command == Command::Write || run.command == Command::Restart)
            client::Await<client::ModuleReading>([&](client::Callback<client::ModuleReading> done) {
                // Await blocks until the reading is done, and its result is dropped: what counts
                // is that the exchange passed the observer. `stations` must hold at least one
                // entry for these two commands.
                client->Read(run.stations.front(), {client::Item::All}, done);
            });
    }

    // The order matters: the transports stop reporting to the log, then the log lets go of the
    // recorder, and only then does Flush wait, so that no exchange adds a record behind it.
    ~WorkRecording() {
        if (m_client)
            m_client->transport().SetObserver(nullptr);
        else
            client::ObserveNewTransports(nullptr);
        m_log->Detach(); // a request still under way may hold the log past the recorder
        // Waits up to 30 s. Running out of time is only told, with the path of the queue; it does
        // not change the command's exit code.
        if (!m_recorder.Flush(RecordsFlushWait))
            Report(QStringLiteral("records: the records database has not answered for %1 s; what is left goes to %2")
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(RecordsFlushWait).count())
                       .arg(m_recorder.QueuePath()),
                   0);
    }

    // For records the caller makes itself; they go straight to the recorder, past the log.
    void Add(Record record) { m_recorder.Add(std::move(record)); }

private:
    // Declared first and so destroyed last, after this object has given up its share of the log.
    Recorder m_recorder;
    // Turns null by itself when the client is destroyed first, so that the destructor does not
    // reach into a dead client.
    QPointer<client::ModuleClient> m_client;
    std::shared_ptr<ExchangeLog> m_log;
};

// --- Output of tables -------------------------------------------------------------------------

QString CellText(const QVariant& value) {
    // Null and an empty string both become an empty text here; CellJson keeps them apart as null
    // and "".
    if (value.isNull())
        return {};
    // Eight significant digits hide the noise of binary fractions: 0.30000000000000004 becomes
    // 0.3, and 12.3456789 becomes 12.345679. JSON output carries the unrounded value.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 8);
    return value.toString();
}

// Numbers stay numbers in JSON; a type without a case of its own goes out as its text.
QJsonValue CellJson(const QVariant& value) {
    if (value.isNull())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return value.toString();
    }
}

// Gives one object per row, keyed by column name. QJsonObject sorts its members by name, so the
// table's column order shows in CSV but not here. A row must have a cell for every column.
QJsonArray TableJson(const Table& table) {
    QJsonArray rows;
    for (const QVariantList& row : table.rows) {
        QJsonObject object;
        for (qsizetype i = 0; i < table.columns.size(); ++i)
            object.insert(table.columns[i], CellJson(row[i]));
        rows.append(object);
    }
    return rows;
}

// The header line comes out even without rows, so that an empty result still names its columns.
QString TableCsv(const Table& table) {
    QString text = CsvLine(table.columns);
    for (const QVariantList& row : table.rows) {
        QStringList fields;
        for (const QVariant& value : row)
            fields << CellText(value);
        text += CsvLine(fields);
    }
    return text;
}

// Columns lined up, for people: only `shown` columns (all when empty), "-" for nothing.
QString TableText(const Table& table, const QStringList& shown = {}) {
    // Indexes in the table's own order: `shown` selects columns but does not arrange them, and a
    // name the table lacks is passed over.
    QList<qsizetype> columns;
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        if (shown.isEmpty() || shown.contains(table.columns[i]))
            columns << i;
    // The first line is the header; it is kept with the rows so that the column names count
    // towards the widths.
    std::vector<QStringList> lines{{}};
    for (qsizetype c : columns)
        lines[0] << table.columns[c];
    for (const QVariantList& row : table.rows) {
        QStringList line;
        for (qsizetype c : columns) {
            const QString cell = CellText(row[c]);
            line << (cell.isEmpty() ? QStringLiteral("-") : cell);
        }
        lines.push_back(line);
    }
    // Each width is the longest text in its column. A column "port" with the cells "COM3" and
    // "/dev/ttyUSB0" is 12 wide, and its cells are padded to 14, which leaves at least two spaces
    // before the next column.
    std::vector<qsizetype> widths(static_cast<std::size_t>(columns.size()), 0);
    for (const QStringList& line : lines)
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[static_cast<std::size_t>(i)] = std::max(widths[static_cast<std::size_t>(i)], line[i].size());
    QString text;
    for (const QStringList& line : lines) {
        QString out;
        // The last column is not padded, so that lines do not end in filler spaces.
        for (qsizetype i = 0; i < line.size(); ++i)
            out += i + 1 < line.size() ? line[i].leftJustified(widths[static_cast<std::size_t>(i)] + 2) : line[i];
        text += out + QLatin1Char('\n');
    }
    return text;
}

// The rows of a table whose `column` holds `value`.
Table RowsWhere(const Table& table, const QString& column, const QVariant& value) {
    // The error is carried over, so that a failed query is still recognisable after the selection.
    Table picked{table.columns, {}, table.error};
    const qsizetype at = table.columns.indexOf(column);
    // Cells are compared as text, so the int 12 matches a 12 that the store returns as a wider
    // integer or as a string. An unknown column has index -1 and picks no rows.
    for (const QVariantList& row : table.rows)
        if (at >= 0 && row[at].toString() == value.toString())
            picked.rows.push_back(row);
    return picked;
}

// This list and the two below narrow text output only. Their entries must match the store's column
// names, because TableText silently leaves out a name it does not find.
const QStringList ModuleColumns{QStringLiteral("module_id"), QStringLiteral("last_seen"), QStringLiteral("port"),
                                QStringLiteral("line"),      QStringLiteral("station"),   QStringLiteral("last_calibration"),
                                QStringLiteral("due"),       QStringLiteral("state")};
const QStringList WriteColumns{QStringLiteral("time"),        QStringLiteral("module_id"),     QStringLiteral("port"),
                               QStringLiteral("station"),     QStringLiteral("os_user"),       QStringLiteral("activity"),
                               QStringLiteral("what"),        QStringLiteral("value_before"),  QStringLiteral("value_written"),
                               QStringLiteral("value_read_back"), QStringLiteral("outcome")};
const QStringList ChannelColumns{QStringLiteral("certificate_number"), QStringLiteral("time"),
                                 QStringLiteral("module_id"),          QStringLiteral("channel"),
                                 QStringLiteral("type"),               QStringLiteral("as_found"),
                                 QStringLiteral("new_offset"),         QStringLiteral("as_left"),
                                 QStringLiteral("expanded_u"),         QStringLiteral("tolerance"),
                                 QStringLiteral("verdict")};

// Runs one records command on an open store. It keeps references to the invocation and the store,
// so both must outlive it. The private methods that carry out a command print their own output and
// return its exit code.
class RecordsRunner {
public:
    RecordsRunner(const Invocation& run, Store& store) : m_run(run), m_store(store), m_out(stdout) {}

    int Run() {
        switch (m_run.command) {
        case Command::RecordsModules:
            return PrintTable(m_store.Modules({QDateTime::currentDateTime(), std::nullopt}), ModuleColumns);
        case Command::RecordsShow:
            return Show();
        case Command::RecordsWrites:
            return Writes();
        case Command::RecordsCalibrations:
            return PrintTable(m_store.CalibrationChannels(m_run.moduleId), ChannelColumns);
        case Command::RecordsDue:
            return Due();
        case Command::RecordsReferences:
            // An empty column list makes TableText show all columns.
            return PrintTable(m_store.References(QDate::currentDate()), {});
        case Command::RecordsAddReference:
            return AddReference();
        case Command::RecordsSetInterval:
            return SetInterval();
        case Command::RecordsExport:
            return Export();
        default:
            return exit_code::BadUsage;
        }
    }

private:
    // A failed write, such as to a full disk or a closed pipe, becomes the exit code, so that a
    // script does not take cut-off output for a complete one.
    int Print(const QString& text) {
        return m_out.Write(text) ? exit_code::Done
                                 : Report(QStringLiteral("cannot write the output: %1").arg(m_out.errorText()),
                                          exit_code::OutputFailed);
    }

    int Failed(const Table& table) {
        return Report(QStringLiteral("cannot read the records at %1: %2").arg(m_store.location().Describe(), table.error),
                      exit_code::CannotOpen);
    }

    // The store reports a failed query in `table.error`, which is looked at first because such a
    // table could otherwise pass for an empty result. `textColumns` applies to text alone; JSON
    // and CSV carry every column.
    int PrintTable(const Table& table, const QStringList& textColumns) {
        if (!table.error.isEmpty())
            return Failed(table);
        switch (m_run.format) {
        case Format::Json:
            return Print(JsonText(TableJson(table)));
        case Format::Csv:
            return Print(TableCsv(table));
        default:
            // Only text says "no records"; for an empty table JSON gives an empty array and CSV
            // the header line alone.
            return Print(table.rows.empty() ? QStringLiteral("no records\n") : TableText(table, textColumns));
        }
    }

    int Writes() {
        std::optional<QDateTime> since;
        if (!m_run.since.empty()) {
            const QString text = QString::fromStdString(m_run.since);
            // Ten characters are taken as a date alone: "2024-05-06" means the midnight, local
            // time, with which that day begins. Any other length has to parse as date and time,
            // such as 2024-05-06T10:15:00, which is local time too when it has no offset.
            since = text.size() == 10 ? QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0))
                                      : QDateTime::fromString(text, Qt::ISODateWithMs);
            // A day that does not exist, such as 2024-02-30, parses to an invalid value and is
            // turned down before the store is asked.
            if (!since->isValid())
                return Report(QStringLiteral("--since: no such date or time: %1").arg(text), exit_code::BadUsage);
        }
        return PrintTable(m_store.Writes(m_run.moduleId, since), WriteColumns);
    }

    int Due() {
        // Without a number of days from the command line, DueSoonDays sets how far ahead to look.
        const Table due = m_store.Modules({QDateTime::currentDateTime(), m_run.withinDays.value_or(DueSoonDays)});
        const int status = PrintTable(due, ModuleColumns);
        // A failure to read or print goes before the result, so Attention is returned only once
        // the list has been written.
        if (status != exit_code::Done)
            return status;
        // The exit code alone tells a script whether something is due: Done for an empty list,
        // Attention for one or more modules.
        return due.rows.empty() ? exit_code::Done : exit_code::Attention;
    }

    int Show() {
        // `moduleId` must be set for this command, as it must for SetInterval.
        const int id = *m_run.moduleId;
        // The module's row is picked out of the table of modules here; the other three queries
        // take the module number themselves.
        const Table module = RowsWhere(m_store.Modules({QDateTime::currentDateTime(), std::nullopt}),
                                       QStringLiteral("module_id"), id);
        const Table writes = m_store.Writes(id, std::nullopt);
        const Table calibrations = m_store.Calibrations(id);
        const Table channels = m_store.CalibrationChannels(id);
        // All four tables are checked before anything is printed, so that a failed query does not
        // show up as "none".
        for (const Table* table : {&module, &writes, &calibrations, &channels})
            if (!table->error.isEmpty())
                return Failed(*table);
        // A module without any record ends here with NoAnswer, whereas a known module without
        // writes or calibrations is shown with "none" in their place.
        if (module.rows.empty())
            return Report(QStringLiteral("no record of module %1").arg(id), exit_code::NoAnswer);
        // CSV output has one header line and so fits one table, while this command shows several
        // with different columns.
        if (m_run.format == Format::Csv)
            return Report(QStringLiteral("records show is text or json; records writes and records calibrations "
                                         "--module %1 --format csv give its tables")
                              .arg(id),
                          exit_code::BadUsage);
        if (m_run.format == Format::Json) {
            QJsonArray calibrationArray;
            for (const QJsonValue& calibration : TableJson(calibrations)) {
                QJsonObject object = calibration.toObject();
                // Channels are nested in their calibration by certificate number, the column both
                // tables share. A calibration without matching channels gets an empty array.
                object.insert(QStringLiteral("channels"),
                              TableJson(RowsWhere(channels, QStringLiteral("certificate_number"),
                                                  object.value(QStringLiteral("certificate_number")).toString())));
                calibrationArray.append(object);
            }
            // first() has an element to return, as the case without a module row has ended above.
            return Print(JsonText(QJsonObject{{QStringLiteral("module"), TableJson(module).first()},
                                              {QStringLiteral("writes"), TableJson(writes)},
                                              {QStringLiteral("calibrations"), calibrationArray}}));
        }
        const QVariantList& m = module.rows.front();
        // Each name has to be a column of the modules table: an unknown one gives index -1, which
        // is no valid place in the row.
        const auto field = [&](const char* name) { return CellText(m[module.columns.indexOf(QLatin1String(name))]); };
        // The first arg call fills %1 to %9 with its nine values, and the second puts the state in
        // the remaining %10. Empty cells get words of their own: no calibration yet reads "never",
        // and no due date reads "now".
        QString text = QStringLiteral("module %1\n  last seen %2 on %3 at %4, station %5\n  configuration as last read: %6\n"
                                      "  calibration: last %7, interval %8 months, due %9 (%10)\n")
                           .arg(field("module_id"), field("last_seen"), field("port"), field("line"), field("station"),
                                field("config").isEmpty() ? QStringLiteral("not read") : field("config"),
                                field("last_calibration").isEmpty() ? QStringLiteral("never") : field("last_calibration"),
                                field("interval_months"), field("due").isEmpty() ? QStringLiteral("now") : field("due"))
                           .arg(field("state"));
        text += QStringLiteral("\nwrites:\n") + (writes.rows.empty() ? QStringLiteral("none\n") : TableText(writes, WriteColumns));
        text += QStringLiteral("\ncalibrations:\n") +
                (channels.rows.empty() ? QStringLiteral("none\n") : TableText(channels, ChannelColumns));
        return Print(text);
    }

    int AddReference() {
        const auto& given = m_run.newReference;
        ReferenceStandard reference;
        // Made anew on each call, so that entering the same reference twice gives two different
        // uids.
        reference.uid = NewUid();
        reference.name = QString::fromStdString(given.name);
        reference.serial = QString::fromStdString(given.serial);
        reference.certificate = QString::fromStdString(given.certificate);
        reference.calibratedOn = QDate::fromString(QString::fromStdString(given.calibratedOn), Qt::ISODate);
        reference.validUntil = QDate::fromString(QString::fromStdString(given.validUntil), Qt::ISODate);
        reference.expandedUncertainty = given.expandedUncertainty;
        reference.coverageFactor = given.coverageFactor;
        // Validity comes before the comparison below, because an invalid date has no meaningful
        // order.
        if (!reference.calibratedOn.isValid() || !reference.validUntil.isValid())
            return Report(QStringLiteral("records add-reference: no such date"), exit_code::BadUsage);
        // Equal dates pass; only an end before the start is turned down.
        if (reference.validUntil < reference.calibratedOn)
            return Report(QStringLiteral("records add-reference: --valid-until is before --calibrated-on"),
                          exit_code::BadUsage);
        // Put returns an error text that is empty on success. RefusedRecord then decides between
        // Refused and CannotOpen, so it has to be asked straight after the Put it is about.
        if (const QString error = m_store.Put(reference); !error.isEmpty())
            return Report(error, m_store.RefusedRecord() ? exit_code::Refused : exit_code::CannotOpen);
        if (m_run.format == Format::Json)
            return Print(JsonText(QJsonObject{{QStringLiteral("recorded"), QStringLiteral("reference")},
                                              {QStringLiteral("serial"), reference.serial},
                                              {QStringLiteral("certificate"), reference.certificate}}));
        return Print(QStringLiteral("recorded reference %1 (serial %2, certificate %3, valid until %4)\n")
                         .arg(reference.name, reference.serial, reference.certificate,
                              reference.validUntil.toString(Qt::ISODate)));
    }

    int SetInterval() {
        // The same pattern as in AddReference, but a refused record gives NoAnswer, the code Show
        // returns for a module without a record.
        if (const QString error = m_store.Put(DueInterval{*m_run.moduleId, m_run.intervalMonths}); !error.isEmpty())
            return Report(error, m_store.RefusedRecord() ? exit_code::NoAnswer : exit_code::CannotOpen);
        return Print(QStringLiteral("module %1: calibration interval %2 months\n").arg(*m_run.moduleId).arg(m_run.intervalMonths));
    }

    int Export() {
        // All tables are read before anything is written, so a failed query leaves an earlier
        // export as it was. The names serve as CSV file names and as JSON members, so renaming one
        // changes the export for whoever reads it.
        const std::vector<std::pair<QString, Table>> tables{
            {QStringLiteral("modules"), m_store.Modules({QDateTime::currentDateTime(), std::nullopt})},
            {QStringLiteral("writes"), m_store.Writes(std::nullopt, std::nullopt)},
            {QStringLiteral("calibrations"), m_store.Calibrations(std::nullopt)},
            {QStringLiteral("calibration_channels"), m_store.CalibrationChannels(std::nullopt)},
            {QStringLiteral("references"), m_store.References(QDate::currentDate())},
        };
        for (const auto& [name, table] : tables)
            if (!table.error.isEmpty())
                return Failed(table);
        const QString output = QString::fromStdString(m_run.output);
        if (m_run.format == Format::Csv) {
            // A path that is already a plain file gets a message of its own. A folder that exists
            // is fine, since mkpath succeeds for it.
            if (QFileInfo(output).exists() && !QFileInfo(output).isDir())
                return Report(QStringLiteral("records export: %1 is not a folder").arg(output), exit_code::OutputFailed);
            if (!QDir().mkpath(output))
                return Report(QStringLiteral("records export: cannot create the folder %1").arg(output),
                              exit_code::OutputFailed);
            // One file per table, such as modules.csv. The first failure ends the export, and
            // files saved before it stay.
            for (const auto& [name, table] : tables)
                if (const int status = Save(QDir(output).filePath(name + QStringLiteral(".csv")), TableCsv(table).toUtf8());
                    status != exit_code::Done)
                    return status;
            return exit_code::Done;
        }
        // Every format other than CSV arrives here, so text exports as JSON too. The members come
        // out sorted by name, with calibration_channels first and writes last.
        QJsonObject json{{QStringLiteral("schema_version"), LatestSchemaVersion},
                         {QStringLiteral("exported"), IsoTime(QDateTime::currentDateTime())}};
        for (const auto& [name, table] : tables)
            json.insert(name, TableJson(table));
        // Only JSON can go to stdout, being a single document; CSV needs a folder for its five
        // files.
        if (output.isEmpty())
            return Print(JsonText(json));
        return Save(output, JsonText(json).toUtf8());
    }

    // The old file stays whole until the new one is complete.
    int Save(const QString& path, const QByteArray& bytes) {
        // QSaveFile writes to a temporary file, which commit() renames to `path`. If opening or
        // writing fails, commit() is not reached and the temporary file goes away with the object.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return Report(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()), exit_code::OutputFailed);
        return exit_code::Done;
    }

    const Invocation& m_run;
    Store& m_store;
    Sink m_out;
};

// Records queued by an earlier run are written before the query, so that it shows them.
void WriteQueued(const Location& location) {
    // The size is 0 for a file that does not exist as well, so without a queue no recorder is
    // started.
    if (QFileInfo(QueueFileFor(location)).size() <= 0)
        return;
    Recorder recorder(location);
    // Atomic because the handler sets it in the thread that emits the signal while the loop below
    // reads it in this one.
    std::atomic<bool> down{false};
    QObject::connect(&recorder, &Recorder::setAside,
                     [](const QString& message) { Report(QStringLiteral("records: ") + message, 0); });
    QObject::connect(&recorder, &Recorder::unavailable, [&down](const QString&) { down = true; });
    // Looks every 20 ms, at most 10000 / 20 = 500 times, so for about 10 s. An unavailable
    // database ends the wait early. Either way the command goes on, without the records that are
    // still queued.
    for (int waited = 0; recorder.Queued() > 0 && !down && waited < QueueDrainWaitMs; waited += 20)
        QThread::msleep(20);
}

} // namespace

int RunRecords(const Invocation& run) {
    const ParsedLocation parsed = ResolveLocation(QString::fromStdString(run.records));
    if (!parsed.location)
        return Report(parsed.error, exit_code::BadUsage);
    // Asking to see records that are switched off is an error, whereas work on modules simply goes
    // unrecorded then.
    if (parsed.location->kind == Location::Kind::None)
        return Report(QStringLiteral("records are off (--records none): there are none to show"), exit_code::BadUsage);
    WriteQueued(*parsed.location);
    QString error;
    const std::unique_ptr<Store> store = Store::Open(*parsed.location, error);
    if (!store)
        return Report(error, exit_code::CannotOpen);
    return RecordsRunner(run, *store).Run();
}

namespace {

// The records location in effect for work on modules; nothing when records are off or the location makes
// no sense (a --records that makes none sets `status`; one from the settings file is told).
std::optional<Location> WorkLocation(const Invocation& run, int& status) {
    const ParsedLocation parsed = ResolveLocation(QString::fromStdString(run.records));
    if (!parsed.location) {
        if (!run.records.empty())
            status = Report(QStringLiteral("--records: ") + parsed.error, exit_code::BadUsage);
        else
            Report(QStringLiteral("records: %1; nothing is recorded").arg(parsed.error), exit_code::Done);
        return std::nullopt;
    }
    if (parsed.location->kind == Location::Kind::None)
        return std::nullopt;
    return parsed.location;
}

} // namespace

// A null result does not tell why nothing is recorded: `status` is set for an unusable --records
// and otherwise stays as the caller left it. The shared_ptr<void> remembers how to destroy a
// WorkRecording, so releasing its last copy ends the recording.
std::shared_ptr<void> RecordWork(const Invocation& run, client::ModuleClient& client, int& status) {
    const std::optional<Location> location = WorkLocation(run, status);
    return location ? std::make_shared<WorkRecording>(*location, run, &client) : nullptr;
}

// For work whose transports do not exist yet. It has to be called before they are made, since the
// observer is given only to transports made from then on.
std::shared_ptr<void> RecordNewTransports(const Invocation& run, int& status) {
    const std::optional<Location> location = WorkLocation(run, status);
    return location ? std::make_shared<WorkRecording>(*location, run, nullptr) : nullptr;
}

// The cast is right only for a handle from RecordWork or RecordNewTransports, as a
// shared_ptr<void> has no type to check. With a null handle nothing is being recorded, and the
// record is dropped.
void AddRecord(const std::shared_ptr<void>& recording, records::Record record) {
    if (recording)
        static_cast<WorkRecording*>(recording.get())->Add(std::move(record));
}

std::optional<ReferenceStandard> FindReferenceStandard(const Invocation& run, int& status) {
    const QString serial = QString::fromStdString(run.referenceStandard);
    const ParsedLocation parsed = ResolveLocation(QString::fromStdString(run.records));
    // Records that are off are an error here, because this lookup has no other source for the
    // standard.
    if (!parsed.location || parsed.location->kind == Location::Kind::None) {
        status = Report(QStringLiteral("--reference-standard %1 is looked up in the records, and %2")
                            .arg(serial, parsed.location ? QStringLiteral("they are off (--records none)") : parsed.error),
                        exit_code::BadUsage);
        return std::nullopt;
    }
    WriteQueued(*parsed.location); // a reference added while the database was away
    QString error;
    const std::unique_ptr<Store> store = Store::Open(*parsed.location, error);
    if (!store) {
        status = Report(QStringLiteral("--reference-standard %1: %2").arg(serial, error), exit_code::CannotOpen);
        return std::nullopt;
    }
    std::optional<ReferenceStandard> found;
    // A serial number can occur more than once, for instance after a recalibration. The entry
    // valid longest wins: of two valid until 2024-06-30 and 2025-06-30 the second is taken, and
    // with equal dates the first one listed stays.
    for (const ReferenceStandard& reference : store->ReferenceStandards(error))
        if (reference.serial == serial && (!found || reference.validUntil > found->validUntil))
            found = reference;
    // Checked before `found`, so that a failed query is reported as such and not as an unknown
    // serial number.
    if (!error.isEmpty()) {
        status = Report(QStringLiteral("--reference-standard %1: cannot read the records at %2: %3")
                            .arg(serial, parsed.location->Describe(), error),
                        exit_code::CannotOpen);
        return std::nullopt;
    }
    if (!found)
        status = Report(QStringLiteral("--reference-standard: no reference standard with serial number %1 in the records "
                                       "at %2 (records references lists them; records add-reference adds one)")
                            .arg(serial, parsed.location->Describe()),
                        exit_code::BadUsage);
    return found;
}

} // namespace mv61q::cli
