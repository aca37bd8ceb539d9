// One table of records tests, run against an SQLite file and against a PostgreSQL server the program
// starts itself: migrations from an empty database and from every earlier schema, a newer schema
// refused, two writers at once, records kept as they were, and the database going away while records
// come in (they wait in the local queue and are written when it is back, in this run or the next).

#include "recorder.h"
#include "records_backends.h"
#include "store.h"
#include "test_environment.h"

#include <QSqlQuery>
#include <QSqlError>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace mv61q::testing {
namespace {

using namespace records;
using namespace std::chrono_literals;

// A fixed instant in UTC from which the tests derive their record times. It is also passed to
// Modules and References as the present, so states such as overdue or expired come out the same
// whatever the computer's clock says.
const QDateTime Now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

// A sighting of a module, with the parts the tests vary as arguments. A null QString for the
// configuration makes a sighting that did not learn it, which is a different case from the default
// text.
ModuleSeen Module(int id, const QDateTime& time, const QString& port = QStringLiteral("COM3"),
                  const QString& config = QStringLiteral("{\"types\":[\"K\"]}")) {
    return {id, time, port, QStringLiteral("9600 8N1"), 1, config};
}

// Each call draws a new uid, so two calls give two different records even with equal arguments. To
// play the same record twice, a test has to keep the returned object and put it again.
WriteRecord Write(int moduleId, const QDateTime& time, const QString& what = QStringLiteral("offset 3")) {
    WriteRecord w;
    w.uid = NewUid();
    w.time = time;
    w.osUser = QStringLiteral("tech");
    w.program = QStringLiteral("mv61q-cli");
    w.activity = QStringLiteral("write");
    w.port = QStringLiteral("COM3");
    w.line = QStringLiteral("9600 8N1");
    w.station = 1;
    w.moduleId = moduleId;
    w.what = what;
    w.before = QStringLiteral("0.0 °C");
    w.written = QStringLiteral("-1.5 °C");
    w.readBack = QStringLiteral("-1.5 °C");
    w.outcome = outcome::Written;
    return w;
}

// The uid is new at each call while serial and certificate stay the same, which is what makes a
// second one a duplicate. It is valid until 10 January 2026, so it has expired by Now.
ReferenceStandard Reference(const QString& serial = QStringLiteral("RS-1")) {
    return {NewUid(), QStringLiteral("Pt100 probe"), serial, QStringLiteral("CERT-9"), QDate(2025, 1, 10),
            QDate(2026, 1, 10), 0.05, 2.0};
}

// A completed calibration with one channel fully known and one with gaps. The figures of channel 1
// agree with each other: found at 0.4 against a reference at 0.0, it gets the offset -0.4 and is
// left at 0.0, and the reference's 0.05 with coverage factor 2 gives the share 0.025.
CalibrationRecord Calibration(int moduleId, const QDateTime& time) {
    CalibrationRecord c;
    c.uid = NewUid();
    c.certificateNumber = NewCertificateNumber(time, moduleId);
    c.time = time;
    c.moduleId = moduleId;
    c.port = QStringLiteral("COM3");
    c.line = QStringLiteral("9600 8N1");
    c.station = 1;
    c.reference = Reference();
    c.ambient = 22.5;
    c.operatorName = QStringLiteral("A. Tech");
    c.method = QStringLiteral("comparison");
    c.toleranceRule = QStringLiteral("class 2 of IEC 60584-1");
    c.decisionRule = QStringLiteral("simple acceptance");
    c.osUser = QStringLiteral("tech");
    c.program = QStringLiteral("mv61q-cli");
    c.referenceTemperature = 0.0;
    c.outcome = QStringLiteral("completed");
    CalibrationChannel one;
    one.channel = 1;
    one.type = QStringLiteral("K");
    one.samples = 10;
    one.mean = 0.4;
    one.stdDev = 0.05;
    one.asFound = 0.4;
    one.newOffset = -0.4;
    one.asLeft = 0.0;
    one.uReference = 0.025;
    one.expandedU = 0.08;
    one.tolerance = 2.5;
    one.verdict = QStringLiteral("pass");
    one.writeState = QStringLiteral("written");
    one.confirmationMean = 0.0;
    one.driftPerMinute = -0.01;
    one.samplingSeconds = 9;
    // Copied once channel 1 is complete, so channel 2 differs just in what is set below. The two
    // values reset here must come back from the database as unknown, not as zero.
    CalibrationChannel two = one;
    two.channel = 2;
    two.asLeft.reset(); // not confirmed
    two.confirmationMean.reset();
    two.note = QStringLiteral("no answer while writing");
    two.verdict = QStringLiteral("not judged");
    c.channels = {one, two};
    return c;
}

// A calibration as a program of schema version 2 or 3 wrote it: the columns of its time only.
void PutAsSchema2(Store& store, const CalibrationRecord& c) {
    // Plain SQL, because the statement must name just the columns the old tables had. The asserts
    // need a function returning void, and a failing one leaves this function but not the test that
    // called it.
    QSqlQuery query(store.Database());
    ASSERT_TRUE(query.prepare(QStringLiteral(
        "INSERT INTO calibrations (uid, certificate_number, time, module_id, port, line, station, reference_name, "
        "reference_serial, reference_certificate, reference_valid_until, reference_u, reference_k, "
        "expired_reference_allowed, ambient, operator, method, tolerance_rule, decision_rule, os_user, program) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)")));
    // The values go to the placeholders by position, so this list must keep the order of the
    // column list above. There are 21 columns and 20 values, as expired_reference_allowed is a
    // literal 0 in the statement. Module number and ambient temperature are dereferenced and must
    // be set.
    for (const QVariant& value :
         {QVariant(c.uid), QVariant(c.certificateNumber), QVariant(c.time.toUTC().toString(Qt::ISODateWithMs)),
          QVariant(*c.moduleId), QVariant(c.port), QVariant(c.line), QVariant(c.station), QVariant(c.reference.name),
          QVariant(c.reference.serial), QVariant(c.reference.certificate),
          QVariant(c.reference.validUntil.toString(Qt::ISODate)), QVariant(c.reference.expandedUncertainty),
          QVariant(c.reference.coverageFactor), QVariant(*c.ambient), QVariant(c.operatorName), QVariant(c.method),
          QVariant(c.toleranceRule), QVariant(c.decisionRule), QVariant(c.osUser), QVariant(c.program)})
        query.addBindValue(value);
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    for (const CalibrationChannel& ch : c.channels) {
        // Preparing again for each channel clears the earlier bindings, so the values below start
        // at the first placeholder each time. The old offset, three of the uncertainty shares and
        // the coverage factor are literals, which leaves 11 values for 16 columns.
        ASSERT_TRUE(query.prepare(QStringLiteral(
            "INSERT INTO calibration_channels (calibration_uid, channel, type, samples, mean, std_dev, as_found, "
            "old_offset, u_reference, u_resolution, u_repeatability, u_stability, expanded_u, coverage_factor, "
            "verdict, write_state) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, 0, 0, 0, ?, 2, ?, ?)")));
        for (const QVariant& value : {QVariant(c.uid), QVariant(ch.channel), QVariant(ch.type), QVariant(ch.samples),
                                      QVariant(*ch.mean), QVariant(*ch.stdDev), QVariant(*ch.asFound),
                                      QVariant(ch.uReference), QVariant(ch.expandedU), QVariant(ch.verdict),
                                      QVariant(ch.writeState)})
            query.addBindValue(value);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
}

// Gives -1 when the table is missing or has no row, which equals no schema version and so fails
// the comparison in the test.
int SchemaVersionOf(Store& store) {
    QSqlQuery query(store.Database());
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Each test runs once per kind of database, and SetUp gives each run a new, empty one.
class Records : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        QString why;
        m_location = Backend(GetParam()).Fresh(why);
        // A skip in SetUp also keeps the test's body from running, so the bodies may dereference
        // m_location without asking. A computer without a PostgreSQL server thus reports skipped
        // tests, not failed ones.
        if (!m_location)
            GTEST_SKIP() << "no " << GetParam() << " records database here: " << why.toStdString();
    }

    // Brings the database to the latest schema as it opens it. A failure is recorded but does not
    // stop the test, since a fatal assert cannot be used in a function that returns a value;
    // callers must check for null before using the store.
    std::unique_ptr<Store> Open() {
        QString error;
        auto store = Store::Open(*m_location, error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }

    // For records that must be accepted. Where a refusal is expected, the tests call the store's
    // own Put and look at the error text.
    void Put(Store& store, const Record& record) {
        const QString error = store.Put(record);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }

    std::optional<Location> m_location;
};

TEST_P(Records, MigratesFromEmptyAndFromEveryEarlierSchema) {
    // The loop points m_location at a new database for each later version, so the first one is
    // remembered here to be opened again at the end.
    const Location first = *m_location;
    const CalibrationRecord old = Calibration(4660, Now.addDays(-400));
    // Version 0 is the empty database from SetUp; every later version gets a database of its own,
    // so nothing migrated in one pass can help the next.
    for (int earlier = 0; earlier < LatestSchemaVersion; ++earlier) {
        SCOPED_TRACE("from schema version " + std::to_string(earlier));
        if (earlier > 0) {
            QString why;
            m_location = Backend(GetParam()).Fresh(why);
            ASSERT_TRUE(m_location) << why.toStdString();
        }
        {
            // The database as an earlier version of the program left it, with records of its time.
            QString error;
            // Opened without migrating, so that Migrate below can stop at the earlier version. The
            // store is closed at the end of this block, before Open brings the same database up to
            // date.
            auto bare = Store::OpenBare(*m_location, error);
            ASSERT_TRUE(bare) << error.toStdString();
            QSqlDatabase db = bare->Database();
            const MigrationResult built = Migrate(db, bare->dialect(), earlier);
            ASSERT_TRUE(built.error.isEmpty()) << built.error.toStdString();
            ASSERT_EQ(built.now, earlier);
            // Sightings and writes can be put from version 1 on, references and calibrations from
            // version 2 on. The expected row counts after the migration follow the same two
            // limits.
            if (earlier >= 1) {
                Put(*bare, Module(4660, Now.addDays(-400)));
                Put(*bare, Write(4660, Now.addDays(-400)));
            }
            if (earlier >= 2) {
                Put(*bare, Reference());
                PutAsSchema2(*bare, old);
            }
        }
        auto store = Open();
        ASSERT_TRUE(store);
        EXPECT_EQ(SchemaVersionOf(*store), LatestSchemaVersion);
        // What the earlier schema held is all there and reads as before; the new parts work.
        const Table modules = store->Modules({Now, std::nullopt});
        ASSERT_TRUE(modules.error.isEmpty()) << modules.error.toStdString();
        ASSERT_EQ(modules.rows.size(), earlier >= 1 ? 1u : 0u);
        EXPECT_EQ(store->Writes(4660, std::nullopt).rows.size(), earlier >= 1 ? 1u : 0u);
        EXPECT_EQ(store->Calibrations(4660).rows.size(), earlier >= 2 ? 1u : 0u);
        EXPECT_EQ(store->CalibrationChannels(4660).rows.size(), earlier >= 2 ? 2u : 0u);
        QString error;
        if (earlier >= 2) {
            // An old calibration reads back whole for its certificate; what its schema lacked is unknown.
            const auto kept = store->Calibration(old.certificateNumber, error);
            ASSERT_TRUE(kept) << error.toStdString();
            EXPECT_EQ(kept->reference.serial, old.reference.serial);
            EXPECT_EQ(kept->operatorName, old.operatorName);
            // The old statement stored no reference temperature and no confirmation mean. They
            // must read as absent, because a zero would look like a measurement on the
            // certificate.
            EXPECT_FALSE(kept->referenceTemperature);
            ASSERT_EQ(kept->channels.size(), old.channels.size());
            EXPECT_DOUBLE_EQ(*kept->channels[0].asFound, 0.4);
            EXPECT_FALSE(kept->channels[0].confirmationMean);
        }
        // From version 0 the module has not been seen yet, and an interval for an unseen module is
        // refused, so the sighting must come before the interval. From later versions it is a
        // second sighting of the same module and adds no row.
        Put(*store, Module(4660, Now));
        Put(*store, DueInterval{4660, 6});
        Put(*store, Calibration(4660, Now.addDays(-200)));
        const Table due = store->Modules({Now, std::nullopt});
        ASSERT_EQ(due.rows.size(), 1u);
        // 200 days before Now is 27 November 2025, and six months on is 27 May 2026, which has
        // passed. With the default interval of a year the module would not be overdue, so this
        // also shows that the new interval is used.
        EXPECT_EQ(due.rows[0][due.columns.indexOf(QStringLiteral("state"))].toString(), QStringLiteral("overdue"));
    }
    // Opened again: nothing to do, nothing changed.
    m_location = first;
    auto again = Open();
    ASSERT_TRUE(again);
    EXPECT_EQ(SchemaVersionOf(*again), LatestSchemaVersion);
}

TEST_P(Records, NewerSchemaIsRefusedBeforeAnythingIsReadOrWritten) {
    {
        // The store is closed at the end of this block, so the attempts below meet the raised
        // version number as a program starting later would.
        auto store = Open();
        ASSERT_TRUE(store);
        Put(*store, Module(4660, Now));
        QSqlQuery query(store->Database());
        ASSERT_TRUE(query.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(LatestSchemaVersion + 1)));
    }
    QString error;
    EXPECT_FALSE(Store::Open(*m_location, error));
    EXPECT_TRUE(error.contains(QStringLiteral("newer than this program knows"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("nothing was read or written"))) << error.toStdString();

    // A recorder on it keeps the records in its queue instead, and says why.
    const QString queue = ScratchFolder() + QStringLiteral("/newer-") + QString::fromStdString(GetParam()) +
                          QStringLiteral(".jsonl");
    // Declared before the recorder because the connected function writes to it for as long as the
    // recorder lives.
    QStringList messages;
    {
        Recorder recorder(*m_location, {queue, 50ms, {}});
        QObject::connect(&recorder, &Recorder::unavailable, &recorder, [&](const QString& m) { messages << m; });
        recorder.Add(Write(4660, Now));
        // Flush succeeds although the database refuses the record: having it in the queue is
        // enough, and Queued then shows where it went.
        ASSERT_TRUE(recorder.Flush(60s));
        EXPECT_EQ(recorder.Queued(), 1);
        // The message arrives while events run, not by the time Flush returns. The result of the
        // wait is not looked at here, since a message that never came fails the size check below.
        RunEventsUntil([&] { return !messages.isEmpty(); }, 10000);
    }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("newer than this program knows"))) << messages[0].toStdString();

    // Open would refuse this database again, so it is looked at without the version check. The
    // version must still be the raised one and the writes table empty, as the one write was given
    // to the recorder alone.
    auto bare = Store::OpenBare(*m_location, error);
    ASSERT_TRUE(bare);
    EXPECT_EQ(SchemaVersionOf(*bare), LatestSchemaVersion + 1);
    QSqlQuery writes(bare->Database());
    ASSERT_TRUE(writes.exec(QStringLiteral("SELECT COUNT(*) FROM writes")) && writes.next());
    EXPECT_EQ(writes.value(0).toInt(), 0);
}

TEST_P(Records, TwoWritersAtOnceBothSucceed) {
    // Two programs start on an empty database at the same moment: both bring it to the schema (one
    // after the other), then both write as fast as they can.
    constexpr int Each = 100;
    // Holds both threads until the second has arrived, so that their first access to the empty
    // database overlaps as closely as possible.
    std::latch start(2);
    std::atomic<int> failures{0};
    // One slot per thread, sized before the threads start, so neither touches the other's text and
    // no lock is needed. Both are read after the joins.
    std::vector<std::string> errors(2);
    const auto writer = [&](int which) {
        start.arrive_and_wait();
        QString error;
        // Each thread opens its own store, because a Qt database connection may be used only in
        // the thread that made it.
        auto store = Store::Open(*m_location, error);
        if (!store) {
            errors[static_cast<std::size_t>(which)] = error.toStdString();
            ++failures;
            return;
        }
        for (int i = 0; i < Each; ++i) {
            const QString failed = store->Put(Write(1000 + which, Now.addSecs(i)));
            const QString seen = store->Put(Module(1000 + which, Now.addSecs(i)));
            // A thread stops at its first failure, so the counter reaches 2 at most and the text
            // kept is that of the first thing that went wrong.
            if (!failed.isEmpty() || !seen.isEmpty()) {
                errors[static_cast<std::size_t>(which)] = (failed + seen).toStdString();
                ++failures;
                return;
            }
        }
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << errors[0] << " | " << errors[1];
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Writes(1000, std::nullopt).rows.size(), std::size_t{Each});
    EXPECT_EQ(store->Writes(1001, std::nullopt).rows.size(), std::size_t{Each});
    // The 200 sightings come down to one row per module, while each of the 200 writes is a row of
    // its own.
    EXPECT_EQ(store->Modules({Now, std::nullopt}).rows.size(), 2u);
}

TEST_P(Records, RecordsAreKeptAsTheyWere) {
    auto store = Open();
    ASSERT_TRUE(store);
    // Sightings: a late one (from a queue) never hides a newer one; one without the configuration keeps it.
    Put(*store, Module(4660, Now, QStringLiteral("COM3"), QStringLiteral("{\"a\":1}")));
    Put(*store, Module(4660, Now.addSecs(-60), QStringLiteral("COM9")));
    Put(*store, Module(4660, Now.addSecs(60), QStringLiteral("COM4"), QString()));
    Table modules = store->Modules({Now, std::nullopt});
    ASSERT_EQ(modules.rows.size(), 1u);
    // Finds a value by the name of its column, so the tests do not depend on the column order. The
    // name has to be one of the table's columns, as the index is used unchecked.
    const auto column = [&](const Table& t, std::size_t row, const char* name) {
        return t.rows[row][t.columns.indexOf(QLatin1String(name))];
    };
    EXPECT_EQ(column(modules, 0, "port").toString(), QStringLiteral("COM4"));
    EXPECT_EQ(column(modules, 0, "config").toString(), QStringLiteral("{\"a\":1}"));

    // A write written twice (a queue replayed) is kept once; filters by module and time.
    const WriteRecord early = Write(4660, Now.addDays(-2));
    Put(*store, early);
    Put(*store, early);
    Put(*store, Write(4660, Now));
    Put(*store, Write(77, Now));
    // Module 4660 has the early write, counted once, and the one at Now. The limit of one day back
    // leaves out the early one, and without a module the write of 77 makes three.
    EXPECT_EQ(store->Writes(4660, std::nullopt).rows.size(), 2u);
    EXPECT_EQ(store->Writes(4660, Now.addDays(-1)).rows.size(), 1u);
    EXPECT_EQ(store->Writes(std::nullopt, std::nullopt).rows.size(), 3u);
    const Table writes = store->Writes(4660, std::nullopt);
    EXPECT_EQ(column(writes, 0, "value_before").toString(), QStringLiteral("0.0 °C"));
    EXPECT_EQ(column(writes, 0, "outcome").toString(), QStringLiteral("written"));

    // A reference recorded twice under another id is refused as such (not a database outage).
    Put(*store, Reference());
    EXPECT_FALSE(store->Put(Reference()).isEmpty());
    EXPECT_TRUE(store->RefusedRecord());
    const Table references = store->References(Now.date());
    ASSERT_EQ(references.rows.size(), 1u);
    EXPECT_EQ(column(references, 0, "state").toString(), QStringLiteral("expired"));
    EXPECT_DOUBLE_EQ(column(references, 0, "expanded_uncertainty").toDouble(), 0.05);

    // A calibration with its channels, kept once; an unknown value stays unknown.
    const CalibrationRecord calibration = Calibration(4660, Now.addMonths(-11).addDays(-20));
    Put(*store, calibration);
    Put(*store, calibration);
    const Table channels = store->CalibrationChannels(4660);
    ASSERT_EQ(channels.rows.size(), 2u);
    EXPECT_DOUBLE_EQ(column(channels, 0, "as_found").toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(column(channels, 0, "expanded_u").toDouble(), 0.08);
    EXPECT_TRUE(column(channels, 1, "as_left").isNull());
    EXPECT_EQ(column(channels, 1, "verdict").toString(), QStringLiteral("not judged"));
    const Table calibrations = store->Calibrations(4660);
    ASSERT_EQ(calibrations.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(column(calibrations, 0, "ambient").toDouble(), 22.5);
    // Read back whole by its certificate number, the certificate made again states what was recorded.
    QString error;
    const auto kept = store->Calibration(calibration.certificateNumber, error);
    ASSERT_TRUE(kept) << error.toStdString();
    CalibrationRecord expected = calibration;
    expected.reference.uid.clear(); // the calibration keeps the reference's figures, not its record
    // Comparing the JSON texts covers every field that ToJson writes, including which values are
    // unknown, without a line for each.
    EXPECT_EQ(ToJson(*kept), ToJson(expected));
    // An unknown number gives no calibration and an empty error text, which is how a caller tells
    // it from a database that failed.
    EXPECT_FALSE(store->Calibration(QStringLiteral("no such number"), error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // Due: a year's interval by default, a month when set; never calibrated counts as due.
    Put(*store, Module(1, Now));
    Put(*store, Module(2, Now));
    Put(*store, Module(3, Now));
    Put(*store, Calibration(1, Now.addMonths(-13)));
    Put(*store, Calibration(3, Now.addMonths(-2)));
    // Gives a text of its own when the filter left the module out, so that being absent can be
    // compared like any other state.
    const auto state = [&](const DueFilter& filter, int id) {
        const Table t = store->Modules(filter);
        for (std::size_t i = 0; i < t.rows.size(); ++i)
            if (column(t, i, "module_id").toInt() == id)
                return column(t, i, "state").toString();
        return QStringLiteral("(not listed)");
    };
    // Module 1 was calibrated on 15 May 2025 and was due a month before Now. Module 3, calibrated
    // on 15 April 2026, has until April 2027.
    EXPECT_EQ(state({Now, std::nullopt}, 1), QStringLiteral("overdue"));
    EXPECT_EQ(state({Now, std::nullopt}, 2), QStringLiteral("never calibrated"));
    EXPECT_EQ(state({Now, std::nullopt}, 3), QStringLiteral("ok"));
    EXPECT_EQ(state({Now, std::nullopt}, 4660), QStringLiteral("due")); // in ten days
    // With a limit of 5 days, a module due in ten days is not listed.
    EXPECT_EQ(state({Now, 5}, 4660), QStringLiteral("(not listed)"));
    Put(*store, DueInterval{3, 1});
    // One month from 15 April 2026 is 15 May, already past. An overdue module is listed whatever
    // the limit of days, and the shorter interval applies to a calibration recorded before it was
    // set.
    EXPECT_EQ(state({Now, 5}, 3), QStringLiteral("overdue"));
    EXPECT_FALSE(store->Put(DueInterval{999, 6}).isEmpty()); // never seen
    EXPECT_TRUE(store->RefusedRecord());
}

TEST_P(Records, DatabaseGoingAwayMidOperationQueuedRecordsAreWrittenWhenItIsBack) {
    // The name carries the kind of database, so the two runs of this test do not find each other's
    // queued records.
    const QString queue = ScratchFolder() + QStringLiteral("/away-") + QString::fromStdString(GetParam()) +
                          QStringLiteral(".jsonl");
    // Both recorders below get the same options, since the second can only take over the records
    // if it opens the same queue file.
    const RecorderOptions options{queue, 100ms, {}};
    QStringList down, up;
    std::vector<WriteRecord> sent;
    // Counts through a store of its own, so the number shows what really reached the database,
    // whatever the recorder reports. It needs the database to be there.
    const auto writesInDatabase = [&] {
        auto store = Open();
        return store ? store->Writes(4660, std::nullopt).rows.size() : 0u;
    };
    {
        Recorder recorder(*m_location, options);
        QObject::connect(&recorder, &Recorder::unavailable, &recorder, [&](const QString& m) { down << m; });
        QObject::connect(&recorder, &Recorder::available, &recorder, [&](const QString& m) { up << m; });
        const auto add = [&] {
            // The number of records sent so far is taken before the new one is added, so the times
            // are Now, one second later, and so on.
            sent.push_back(Write(4660, Now.addSecs(static_cast<int>(sent.size()))));
            recorder.Add(sent.back());
        };
        add();
        ASSERT_TRUE(recorder.Flush(60s));
        EXPECT_EQ(writesInDatabase(), 1u);

        ASSERT_TRUE(Backend(GetParam()).TakeAway(*m_location));
        add();
        add();
        ASSERT_TRUE(recorder.Flush(60s)) << "the work never waits for a database that is gone";
        add();
        ASSERT_TRUE(recorder.Flush(60s));
        EXPECT_EQ(recorder.Queued(), 3);
        ASSERT_TRUE(RunEventsUntil([&] { return !down.isEmpty(); }, 10000));
        // Gives a second message time to arrive; checking at once would pass even if one per
        // record were on its way.
        RunEventsFor(50);
        EXPECT_EQ(down.size(), 1) << "one message, not one per record";
        EXPECT_TRUE(down[0].contains(queue)) << down[0].toStdString();

        ASSERT_TRUE(Backend(GetParam()).BringBack(*m_location));
        // Waits for both, because the queue being empty and the message being delivered need not
        // happen at the same moment.
        ASSERT_TRUE(RunEventsUntil([&] { return recorder.Queued() == 0 && !up.isEmpty(); }, 60000))
            << recorder.Queued() << " still queued";
        // The one written at the start and the three that waited in the queue.
        EXPECT_EQ(writesInDatabase(), 4u);

        // Gone again as the program ends: the queue outlives it ...
        ASSERT_TRUE(Backend(GetParam()).TakeAway(*m_location));
        // The fifth record. The recorder is destroyed at the end of this block while the database
        // is still away, so only the queue file carries it over.
        add();
        ASSERT_TRUE(recorder.Flush(60s));
    }
    ASSERT_TRUE(Backend(GetParam()).BringBack(*m_location));
    {
        // ... and the next run writes it, with nothing new to record.
        Recorder next(*m_location, options);
        ASSERT_TRUE(RunEventsUntil([&] { return next.Queued() == 0; }, 60000));
    }
    auto store = Open();
    ASSERT_TRUE(store);
    const Table writes = store->Writes(4660, std::nullopt);
    // Five in all. An exact count shows both that none was lost and that none was written again
    // when the queue was replayed.
    ASSERT_EQ(writes.rows.size(), sent.size()) << "each record once";
}

// The value is passed to Backend and also serves as the end of the test's name, so it may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, Records, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace mv61q::testing

// A main of its own, because the temporary configuration folder must be set before anything looks
// for settings, and the recorders' signals and timed waits need a Qt application object.
int main(int argc, char** argv) {
    mv61q::testing::UseTemporaryConfigHome();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Called after the last test and before returning, while the application object still exists;
    // the test result is kept aside so that stopping the server does not change the exit code.
    mv61q::testing::StopBackends();
    return result;
}
