// The records through mv61q-cli, as a technician uses them: writes to the simulated module recorded
// with the value before, the value read back and the module's ID; the records commands in every
// format with their exit status; a database that cannot be written (the write goes on, one message,
// the record written later); locations that make no sense; the settings file's key; two programs
// recording at once; and a shared PostgreSQL database started by the test, going away and coming back.

#include "cli_process.h"
#include "client_fixture.h"
#include "postgres_server.h"
#include "settings_store.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mv61q::testing {
namespace {

using Strings = std::vector<std::string>;

Strings Join(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Folder(const std::string& name) {
    const std::string folder = sim::test::TestDirectory() + "/" + name;
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

QJsonArray JsonRows(const CliRun& run) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
}

// The rows of `records writes` whose "what" is `what`.
std::vector<QJsonObject> WritesOf(const Strings& records, const char* what) {
    const CliRun run = RunCli(Join(records, {"records", "writes", "--format", "json"}));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<QJsonObject> rows;
    for (const QJsonValue& row : JsonRows(run))
        if (row.toObject().value(QStringLiteral("what")).toString() == QLatin1String(what))
            rows.push_back(row.toObject());
    return rows;
}

struct Step {
    const char* what;
    Strings args;
    int status;
    std::vector<std::string> pieces; // of standard output
};

void RunSteps(const Strings& common, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const CliRun run = RunCli(Join(common, step.args));
        EXPECT_EQ(run.status, step.status) << step.what << "\n" << run.out << run.err;
        for (const std::string& piece : step.pieces)
            EXPECT_NE(run.out.find(piece), std::string::npos) << step.what << ": no '" << piece << "' in\n" << run.out;
    }
}

const Strings Reference{"records", "add-reference", "--name", "Pt100 probe", "--serial", "RS-1", "--certificate",
                        "DKD-1234", "--calibrated-on", "2026-01-10", "--valid-until", "2099-01-10", "--uncertainty",
                        "0.05"};

TEST(RecordsCli, WritesAndModulesRecordedAndShownInEveryFormat) {
    auto sim = StartSim({"--steady", "--id", "4660"});
    const Strings records{"--records", Folder("every-format") + "/records.sqlite"};
    const Strings port = Join(records, {"--port", sim->devicePath(), "--timeout", "3000"});
    ASSERT_EQ(RunCli(Join(port, {"write", "offset", "2", "-0.5"})).status, 0);
    ASSERT_EQ(RunCli(Join(port, {"write", "type", "3", "J"})).status, 0);

    const auto offset = WritesOf(records, "offset 2");
    ASSERT_EQ(offset.size(), 1u);
    const QJsonObject& w = offset[0];
    EXPECT_EQ(w.value(QStringLiteral("module_id")).toInt(), 4660);
    EXPECT_EQ(w.value(QStringLiteral("value_before")).toString(), QStringLiteral("0 °C"));
    EXPECT_EQ(w.value(QStringLiteral("value_written")).toString(), QStringLiteral("-0.5 °C"));
    EXPECT_EQ(w.value(QStringLiteral("value_read_back")).toString(), QStringLiteral("-0.5 °C"));
    EXPECT_EQ(w.value(QStringLiteral("outcome")).toString(), QStringLiteral("written"));
    EXPECT_EQ(w.value(QStringLiteral("activity")).toString(), QStringLiteral("write"));
    EXPECT_EQ(w.value(QStringLiteral("program")).toString(), QStringLiteral("mv61q-cli"));
    EXPECT_EQ(w.value(QStringLiteral("port")).toString(), QString::fromStdString(sim->devicePath()));
    EXPECT_EQ(WritesOf(records, "type 3").size(), 1u);

    const std::string exported = Folder("every-format") + "/export";
    RunSteps(records, {
        {"modules", {"records", "modules"}, 0, {"4660", sim->devicePath(), "never calibrated"}},
        {"modules as CSV", {"records", "modules", "--format", "csv"}, 0, {"module_id,last_seen,port", "\n4660,"}},
        {"one module", {"records", "show", "4660"}, 0, {"module 4660\n", "offset 2", "\"types\":[\"K\",\"K\",\"J\""}},
        {"one module as JSON", {"records", "show", "4660", "--format", "json"}, 0, {"\"module\"", "\"writes\""}},
        {"one module as CSV", {"records", "show", "4660", "--format", "csv"}, 2, {}},
        {"an unknown module", {"records", "show", "999"}, 4, {}},
        {"writes since a date to come", {"records", "writes", "--since", "2999-01-01"}, 0, {"no records\n"}},
        {"a date that is none", {"records", "writes", "--since", "2026-02-30"}, 2, {}},
        {"due: never calibrated", {"records", "due"}, 7, {"4660"}},
        {"an interval", {"records", "set-interval", "4660", "6"}, 0, {"6 months"}},
        {"an interval of a module never seen", {"records", "set-interval", "999", "6"}, 4, {}},
        {"a reference", Reference, 0, {"recorded reference Pt100 probe"}},
        {"the same reference again", Reference, 5, {}},
        {"references", {"records", "references", "--format", "json"}, 0, {"\"DKD-1234\"", "\"valid\""}},
        {"calibrations: none yet", {"records", "calibrations"}, 0, {"no records"}},
        {"export as JSON", {"records", "export", "--format", "json"}, 0, {"\"schema_version\"", "\"calibration_channels\""}},
        {"export as CSV files", {"records", "export", "--format", "csv", "--output", exported}, 0, {}},
        {"export as CSV needs a folder", {"records", "export", "--format", "csv"}, 2, {}},
    });
    for (const char* table : {"modules", "writes", "calibrations", "calibration_channels", "references"})
        EXPECT_FALSE(FileText(exported + "/" + table + ".csv").empty()) << table;
    EXPECT_NE(FileText(exported + "/writes.csv").find("offset 2"), std::string::npos);
}

// A bus scan's clients are made inside it: the modules it finds are recorded all the same.
TEST(RecordsCli, TheModulesAScanFindsAreRecorded) {
    auto sim = StartSim({"--steady", "--stations", "1,3", "--id", "4242"});
    const Strings records{"--records", Folder("scan") + "/records.sqlite"};
    const CliRun scan =
        RunCli(Join(records, {"--port", sim->devicePath(), "--timeout", "1000", "scan", "--stations", "1-3"}));
    ASSERT_EQ(scan.status, 0) << scan.err;
    RunSteps(records, {{"the modules found", {"records", "modules", "--format", "csv"}, 0, {"\n4242,"}}});
}

TEST(RecordsCli, AWriteGoesOnWhenTheDatabaseCannotBeWrittenAndItsRecordIsWrittenLater) {
    auto sim = StartSim({"--steady", "--id", "4660"});
    // A plain file where the database's folder should be: nothing can be created there.
    const std::string blocker = Folder("unwritable") + "/folder";
    ASSERT_TRUE(QFile(QString::fromStdString(blocker)).open(QIODevice::WriteOnly));
    const Strings records{"--records", blocker + "/records.sqlite"};
    const CliRun write = RunCli(Join(records, {"--port", sim->devicePath(), "--timeout", "3000", "write", "offset", "1", "0.3"}));
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_NE(write.out.find("0.3"), std::string::npos) << write.out;
    EXPECT_EQ(write.err.rfind("mv61q-cli: records: the records cannot be written", 0), 0u) << write.err;
    EXPECT_EQ(std::count(write.err.begin(), write.err.end(), '\n'), 1) << "one message: " << write.err;
    EXPECT_NE(write.err.find("records-queue-"), std::string::npos) << "says where they wait: " << write.err;

    ASSERT_TRUE(QFile::remove(QString::fromStdString(blocker)));
    const auto written = WritesOf(records, "offset 1");
    ASSERT_EQ(written.size(), 1u) << "the queued record is written when the database can be";
    EXPECT_EQ(written[0].value(QStringLiteral("value_read_back")).toString(), QStringLiteral("0.3 °C"));
    EXPECT_EQ(WritesOf(records, "offset 1").size(), 1u) << "and only once";
}

TEST(RecordsCli, LocationsThatMakeNoSense) {
    auto sim = StartSim({"--steady", "--id", "4660"});
    const std::string fifo = Folder("hostile") + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Strings write{"--port", sim->devicePath(), "--timeout", "3000", "write", "type", "1", "J"};
    // A password in the URL: refused before anything is sent, and never repeated.
    const CliRun password = RunCli(Join({"--records", "postgresql://lab:s3cret@db.example/records"}, write));
    EXPECT_EQ(password.status, 2) << password.err;
    EXPECT_NE(password.err.find("passfile"), std::string::npos) << password.err;
    EXPECT_EQ(password.err.find("s3cret"), std::string::npos) << password.err;
    EXPECT_EQ(sim->Log().find("RX 01 06"), std::string::npos) << "the write was sent";
    // A FIFO where the file should be: the write is done, the records wait (and nothing hangs).
    const CliRun onFifo = RunCli(Join({"--records", fifo}, write));
    EXPECT_EQ(onFifo.status, 0) << onFifo.err;
    EXPECT_NE(onFifo.err.find("it is not a file"), std::string::npos) << onFifo.err;
    const CliRun query = RunCli({"--records", fifo, "records", "modules"});
    EXPECT_EQ(query.status, 3) << query.err;
    EXPECT_EQ(RunCli({"--records", "none", "records", "modules"}).status, 2);
}

TEST(RecordsCli, TheSettingsFileKeyChoosesWhereAndTwoProgramsRecordAtOnce) {
    const QString database = QString::fromStdString(Folder("from-settings")) + QStringLiteral("/records.sqlite");
    OpenSettings()->setValue(QStringLiteral("Records/Location"), database);
    // Rounds of two programs adding a reference at the same moment: both succeed every time.
    constexpr int Rounds = 4;
    for (int round = 0; round < Rounds; ++round) {
        QProcess a, b;
        for (QProcess* p : {&a, &b}) {
            QStringList args;
            for (const std::string& arg : Reference)
                args << QString::fromStdString(arg);
            args[args.indexOf(QStringLiteral("RS-1"))] = QStringLiteral("RS-%1-%2").arg(round).arg(p == &a ? 'a' : 'b');
            p->start(QStringLiteral(MV61Q_CLI_EXECUTABLE), args);
        }
        for (QProcess* p : {&a, &b}) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
    }
    const CliRun listed = RunCli({"--records", database.toStdString(), "records", "references", "--format", "json"});
    EXPECT_EQ(JsonRows(listed).size(), 2 * Rounds) << listed.out << listed.err;
    OpenSettings()->remove(QStringLiteral("Records"));
}

TEST(RecordsCli, ASharedPostgresDatabaseGoingAwayAndComingBack) {
    PostgresServer server;
    if (!server.Available())
        GTEST_SKIP() << server.Why().toStdString();
    const std::string password = Folder("postgres") + "/password";
    {
        QFile file(QString::fromStdString(password));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not needed with trust, read all the same\n");
    }
    ::chmod(password.c_str(), 0600);
    const std::string url = server.NewDatabase(QStringLiteral("cli")).toStdString() + "&passfile=" + password;
    ASSERT_FALSE(url.empty());
    auto sim = StartSim({"--steady", "--id", "4660"});
    const Strings records{"--records", url};
    const Strings port = Join(records, {"--port", sim->devicePath(), "--timeout", "3000"});
    const CliRun first = RunCli(Join(port, {"write", "offset", "4", "1.0"}));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.err.empty()) << first.err;

    ASSERT_TRUE(server.Stop());
    const CliRun away = RunCli(Join(port, {"write", "offset", "4", "1.1"}));
    EXPECT_EQ(away.status, 0) << away.err;
    EXPECT_NE(away.err.find("records cannot be written"), std::string::npos) << away.err;
    EXPECT_EQ(RunCli(Join(records, {"records", "writes"})).status, 3) << "the query says the database is not there";
    ASSERT_TRUE(server.Start());

    const auto writes = WritesOf(records, "offset 4");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].value(QStringLiteral("value_before")).toString(), QStringLiteral("1 °C"));
    EXPECT_EQ(writes[1].value(QStringLiteral("value_read_back")).toString(), QStringLiteral("1.1 °C"));
}

} // namespace
} // namespace mv61q::testing
