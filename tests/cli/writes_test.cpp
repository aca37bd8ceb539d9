// mv61q-cli's writes against the simulated module: one offset range for every writer (and its
// override), a station address that another module already answers at, a signal in the middle of a
// write of the line settings or of a profile, and readings that show where the module answered and
// what waits for its restart.

#include "cli_process.h"
#include "client_fixture.h"
#include "sim_features.h"
#include "test_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace mv61q::testing {
namespace {

using namespace std::chrono_literals;

struct Step {
    const char* what;
    Strings args;
    int status;
    std::string piece; // of standard output, or of standard error when the status is not 0
    bool sends = true; // false: refused before anything reaches the module
};

void RunSteps(sim::test::SimProcess& sim, const Strings& port, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t before = ReceivedRequests(sim.Log());
        const CliRun run = RunCli(Join(port, step.args));
        EXPECT_EQ(run.status, step.status) << run.out << run.err;
        const std::string& said = step.status == 0 ? run.out : run.err;
        EXPECT_NE(said.find(step.piece), std::string::npos) << said;
        if (!step.sends) {
            EXPECT_EQ(ReceivedRequests(sim.Log()), before) << "nothing reached the module";
        }
    }
}

std::string Offsets(const Strings& port) {
    return RunCli(Join(port, {"read", "offsets"})).out;
}

TEST(CliWrites, OneOffsetRangeForEveryWriterUnlessWidened) {
    auto sim = StartSim({"--steady"});
    const Strings port{"--port", sim->devicePath(), "--timeout", "3000"};
    const std::string dir = sim::test::TestDirectory() + "/offset-range";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(RunCli(Join(port, {"profile", "save", dir + "/module.json"})).status, 0);
    QJsonObject profile = QJsonDocument::fromJson(QByteArray::fromStdString(FileText(dir + "/module.json"))).object();
    QJsonArray offsets = profile[QStringLiteral("offsets")].toArray();
    offsets[5] = 3276.7;
    profile[QStringLiteral("offsets")] = offsets;
    std::ofstream(dir + "/wide.json") << QJsonDocument(profile).toJson().toStdString();

    RunSteps(*sim, port,
             {{"the top of the range", {"write", "offset", "1", "12.7"}, 0, "offsets (°C): 12.7 0.0"},
              {"the bottom of the range", {"write", "offset", "2", "-12.8"}, 0, "offsets (°C): 12.7 -12.8 0.0"},
              {"above it", {"write", "offset", "1", "12.8"}, 2, "within -12.8..12.7 °C", false},
              {"below it", {"write", "offset", "all", "-12.9"}, 2, "within -12.8..12.7 °C", false},
              {"a profile beyond it",
               {"profile", "apply", dir + "/wide.json"},
               2,
               "offset 6 = 3276.7 °C is outside the offset range -12.8..12.7 °C",
               false}});
    EXPECT_NE(Offsets(port).find("offsets (°C): 12.7 -12.8 0.0 0.0 0.0 0.0 0.0 0.0\n"), std::string::npos);

    // A technician may write more to a module that takes it, when asking for it.
    RunSteps(*sim, port,
             {{"widened", {"write", "offset", "3", "20", "--wide-offsets"}, 0, "offsets (°C): 12.7 -12.8 20.0"},
              {"a profile widened", {"profile", "apply", dir + "/wide.json", "--wide-offsets"}, 0, "offset 6 = 3276.7 °C"}});
    EXPECT_NE(Offsets(port).find("offsets (°C): 0.0 0.0 0.0 0.0 0.0 3276.7 0.0 0.0\n"), std::string::npos);
}

TEST(CliWrites, ANewStationAddressIsWrittenOnlyWhereNoModuleAnswers) {
    if (!SimSupports("--stations"))
        GTEST_SKIP() << "mv61q-sim does not simulate several modules on one line (--stations) yet";
    auto sim = StartSim({"--steady", "--stations", "1,5", "--id", "1000", "--restart-time", "300"});
    const Strings port{"--port", sim->devicePath(), "--timeout", "1000"};
    RunSteps(*sim, port,
             {{"onto station 5, where module 1001 answers",
               {"write", "station", "5"},
               2,
               "station 5 is taken: the module with ID 1001 answers there; nothing was written"}});
    const CliRun unchanged = RunCli(Join(port, {"read", "all"}));
    EXPECT_NE(unchanged.out.find("station 1 id: 1000\n"), std::string::npos) << unchanged.out;
    EXPECT_EQ(unchanged.out.find("pending"), std::string::npos) << "no address waits for a restart: " << unchanged.out;
    RunSteps(*sim, port,
             {{"onto a free address", {"write", "station", "7"}, 0, "the module (ID 1000) now answers at station 7"},
              {"station 5 is still module 1001", {"--station", "5", "read", "id"}, 0, "station 5 id: 1001\n"},
              {"station 7 is module 1000", {"--station", "7", "read", "id"}, 0, "station 7 id: 1000\n"}});
}

// mv61q-cli started on its own, its standard error in a file.
struct RunningCli {
    explicit RunningCli(const Strings& args)
        : err(sim::test::TestDirectory() + "/running-cli-" + std::to_string(++count) + ".err"),
          process(Join({MV61Q_CLI_EXECUTABLE}, args), err) {}
    static inline int count = 0;
    std::string err;
    sim::test::ChildProcess process;
};

// Until the simulated module has received a request whose frame begins with `frame` ("01 06 00 1F").
bool AwaitRequest(sim::test::SimProcess& sim, const std::string& frame) {
    return RunEventsUntil([&] { return sim.Log().find("RX " + frame) != std::string::npos; }, 60000);
}

// The module answers a second after each request: the signal comes while the write of the new rate
// waits for its answer. The write is finished, the restart that would take it is not sent.
TEST(CliWrites, ASignalDuringABaudRateChangeStopsBeforeTheRestartAndSaysWhatIsPending) {
    auto sim = StartSim({"--steady", "--turnaround", "1000", "--restart-time", "300"});
    const Strings port{"--port", sim->devicePath(), "--timeout", "5000"};
    RunningCli cli(Join(port, {"write", "baud", "19200"}));
    ASSERT_TRUE(AwaitRequest(*sim, "01 06 00 1F 00 06")) << sim->Log();
    cli.process.Signal(SIGTERM);
    EXPECT_EQ(cli.process.Wait(60s), 143);
    const std::string err = FileText(cli.err);
    EXPECT_NE(err.find("mv61q-cli: interrupted: written baud = 19200, not restarted: the module takes it at its next "
                       "restart and answers at station 1, 9600 8N1 until then\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(sim->Log().find("RX 01 06 00 25"), std::string::npos) << "no restart was sent";
    RunSteps(*sim, port,
             {{"as said: at 9600, 19200 pending", {"read", "baud"}, 0,
               "station 1 baud: 9600, 19200 pending (taken at the next restart)\n"}});
}

// The module answers 0.6 s after each request; the profile makes eight writes. The signal comes while
// the first waits for its answer: the apply stops between two writes, and its report names every field
// as the module holds it.
TEST(CliWrites, ASignalDuringAProfileApplyStopsBetweenTwoWritesAndNamesEachField) {
    auto sim = StartSim({"--steady", "--turnaround", "600"});
    const Strings port{"--port", sim->devicePath(), "--timeout", "5000"};
    const std::string file = sim::test::TestDirectory() + "/interrupted.json";
    ASSERT_EQ(RunCli(Join(port, {"profile", "save", file})).status, 0);
    QJsonObject profile = QJsonDocument::fromJson(QByteArray::fromStdString(FileText(file))).object();
    QJsonArray types = profile[QStringLiteral("types")].toArray();
    QJsonArray offsets = profile[QStringLiteral("offsets")].toArray();
    for (int channel = 0; channel < 4; ++channel) { // four of eight each: one write per field
        types[channel] = QStringLiteral("J");
        offsets[channel] = 1.0;
    }
    profile[QStringLiteral("types")] = types;
    profile[QStringLiteral("offsets")] = offsets;
    std::ofstream(file) << QJsonDocument(profile).toJson().toStdString();

    RunningCli cli(Join(port, {"--format", "json", "profile", "apply", file}));
    ASSERT_TRUE(AwaitRequest(*sim, "01 06 02 58")) << sim->Log(); // type 1
    cli.process.Signal(SIGINT);
    const std::string out = cli.process.ReadAll(60s);
    EXPECT_EQ(cli.process.Wait(60s), 130);
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    const QJsonArray written = report[QStringLiteral("written")].toArray();
    const QJsonArray notWritten = report[QStringLiteral("not_written")].toArray();
    EXPECT_GE(written.size(), 1) << out;
    EXPECT_GE(notWritten.size(), 1) << "stopped before the end: " << out;
    EXPECT_EQ(written.size() + notWritten.size(), 8) << out;
    EXPECT_NE(FileText(cli.err).find("interrupted"), std::string::npos) << FileText(cli.err);

    // Each field is in the module exactly when the report says it was written.
    const QJsonObject module =
        QJsonDocument::fromJson(QByteArray::fromStdString(RunCli(Join(port, {"--format", "json", "read", "all"})).out)).object();
    for (const auto& [list, isWritten] : {std::pair{written, true}, std::pair{notWritten, false}}) {
        for (const QJsonValue& field : list) {
            const QStringList words = field.toString().split(u' ');
            const int channel = words.value(1).toInt();
            ASSERT_TRUE(channel >= 1 && channel <= 4) << field.toString().toStdString();
            const bool holds = words[0] == QLatin1String("type")
                                   ? module[QStringLiteral("types")].toArray()[channel - 1].toString() == QLatin1String("J")
                                   : module[QStringLiteral("offsets")].toArray()[channel - 1].toDouble() == 1.0;
            EXPECT_EQ(holds, isWritten) << field.toString().toStdString();
        }
    }
}

// Station 9 and 19200 baud written by another master, not yet taken: the module still answers at
// station 1, 9600 baud, and every format says so, with the stored values as pending.
TEST(CliWrites, AReadingShowsWhereTheModuleAnsweredAndWhatWaitsForItsRestart) {
    ASSERT_TRUE(access("/usr/bin/mbpoll", X_OK) == 0 || access("/usr/local/bin/mbpoll", X_OK) == 0)
        << "mbpoll is missing: run scripts/setup-debian.sh";
    auto sim = StartSim({"--steady", "--id", "4660"});
    for (const char* write : {"30", "31"}) { // station address 9, then baud code 6 (19200)
        const auto run = sim::test::RunToEnd({"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-0", "-1", "-o", "3",
                                              "-a", "1", "-r", write, sim->devicePath(), write == std::string("30") ? "9" : "6"},
                                             30s);
        ASSERT_EQ(run.status, 0) << run.output;
    }
    const Strings port{"--port", sim->devicePath(), "--timeout", "3000"};
    const CliRun text = RunCli(Join(port, {"read", "all"}));
    EXPECT_EQ(text.out.find("station 9"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("station 1 address: 1, 9 pending (taken at the next restart)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("station 1 baud: 9600, 19200 pending (taken at the next restart)\n"), std::string::npos);

    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(RunCli(Join(port, {"--format", "json", "read", "all"})).out)).object();
    EXPECT_EQ(json[QStringLiteral("station")].toInt(), 1);
    EXPECT_EQ(json[QStringLiteral("baud")].toInt(), 9600);
    EXPECT_EQ(json[QStringLiteral("pending")].toObject(),
              (QJsonObject{{QStringLiteral("station"), 9}, {QStringLiteral("baud"), 19200}}));

    const auto rows = Lines(RunCli(Join(port, {"--format", "csv", "read", "all"})).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].ends_with(",baud,parity,stop_bits,id,pending")) << rows[0];
    EXPECT_NE(rows[1].find(",1,"), std::string::npos) << rows[1];
    EXPECT_TRUE(rows[1].ends_with(",9600,none,1,4660,station 9; baud 19200")) << rows[1];
}

} // namespace
} // namespace mv61q::testing
