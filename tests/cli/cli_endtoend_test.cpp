// mv61q-cli as a process against the simulated module: every command, the JSON shapes, the exit status
// of each failure, a line-settings change, profiles, a watch through a pulled adapter (and through
// another module or another device that takes the port's number), RTU over TCP and Modbus TCP, several
// modules on one line, and mbpoll reading what the tool wrote.

#include "cli_process.h"
#include "client_fixture.h"
#include "sim_features.h"
#include "tcp_relay.h"
#include "test_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace mv61q::testing {
namespace {

using namespace std::chrono_literals;
// Generous for answers that must come on a busy machine.
const Strings Patient{"--timeout", "3000"};

// Takes the whole standard output as one document, so text around the JSON is a failure. After a
// parse error it still returns an empty document, and the caller's own checks fail in turn. The
// output of watch holds one object per line and has to be parsed line by line.
QJsonDocument Json(const CliRun& run) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
    return document;
}

// Qt gives the keys sorted, so the expected lists below are alphabetical. Comparing whole lists
// also catches a key too many.
QStringList Keys(const QJsonObject& object) {
    return object.keys();
}

// The program's prefix at the very start and exactly one line break: together they rule out a
// second message and a usage text after the error.
void ExpectOneErrorLine(const CliRun& run, const std::string& piece) {
    EXPECT_EQ(run.err.rfind("mv61q-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
}

struct Step {
    const char* what;
    Strings args;
    int status;
    std::vector<std::string> pieces; // of standard output
};

// Each step is a process of its own, and what one step wrote to the module is there for the next.
// EXPECT lets the remaining steps run after a failure, so the first step reported is the one to
// look at.
void RunSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const CliRun run = RunCli(step.args);
        EXPECT_EQ(run.status, step.status) << step.what << "\n" << run.out << run.err;
        for (const std::string& piece : step.pieces)
            EXPECT_NE(run.out.find(piece), std::string::npos) << step.what << ": no '" << piece << "' in\n" << run.out;
    }
}

// One module goes through all the steps, and many depend on those before: the types and offsets
// written early show up in watch, the saved profile is compared and applied later, and the changes
// of station and rate come last because each command after them has to name the new settings.
TEST(Cli, EveryCommandAgainstTheSimulatedModule) {
    // The pin gives the module the name COM7 that the steps use. The long reset window leaves a
    // slow machine time for the communication reset at the end.
    auto sim = StartSim({"--steady", "--id", "4660", "--open-channel", "8", "--pin", "7", "--restart-time", "300",
                         "--reset-window", "600000"});
    // The name must be listed before the first step uses it, so this asks the tool itself until
    // COM7 appears.
    ASSERT_TRUE(RunEventsUntil([] { return RunCli({"ports"}).out.find("COM7") != std::string::npos; }, 30000));
    const Strings com7 = Join({"--port", "COM7", "--retries", "3"}, Patient);
    // Written by the save step and read by the diff and apply steps.
    const std::string profile = sim::test::TestDirectory() + "/module.json";
    // The watch row follows from the steps before it: channel 1 gives 25.0 - 1.5 = 23.5. Channel 3
    // is now evaluated as J and gives 81.9 instead of 100.0, less 1.5 = 80.4. The profile is saved
    // with K on channel 1, so after the change to N diff ends with status 6 and apply has just
    // that one type to write.
    RunSteps({
        {"ports", {"ports"}, 0, {"COM7  " + sim->devicePath() + "\n"}},
        {"temperatures", Join(com7, {"read", "temperatures"}), 0,
         {"station 1 temperatures (°C): 25.0 60.0 100.0 150.0 200.0 250.0 300.0 open\n"}},
        {"types", Join(com7, {"read", "types"}), 0, {"station 1 types: K K K K K K K K\n"}},
        {"offsets", Join(com7, {"read", "offsets"}), 0, {"station 1 offsets (°C): 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n"}},
        {"station", Join(com7, {"read", "station"}), 0, {"station 1 address: 1\n"}},
        {"baud", Join(com7, {"read", "baud"}), 0, {"station 1 baud: 9600\n"}},
        {"parity", Join(com7, {"read", "parity"}), 0, {"station 1 parity: none\n"}},
        {"stop bits", Join(com7, {"read", "stop-bits"}), 0, {"station 1 stop bits: 1\n"}},
        {"id", Join(com7, {"read", "id"}), 0, {"station 1 id: 4660\n"}},
        {"module temperature", Join(com7, {"read", "module-temperature"}), 0, {"module temperature (°C): 25.0\n"}},
        {"write a type", Join(com7, {"write", "type", "3", "J"}), 0, {"station 1 types: K K J K K K K K\n"}},
        {"write every offset", Join(com7, {"write", "offset", "all", "-1.5"}), 0,
         {"station 1 offsets (°C): -1.5 -1.5 -1.5 -1.5 -1.5 -1.5 -1.5 -1.5\n"}},
        {"restart", Join(com7, {"restart"}), 0, {"station 1 restarts\n"}},
        {"read after the restart", Join(com7, {"read", "types"}), 0, {"K K J K K K K K"}},
        {"watch", Join(com7, {"watch", "--interval", "0", "--count", "3"}), 0,
         {"station 1 (°C): 23.5 58.5 80.4 148.5 198.5 248.5 298.5 open | module 25.0\n"}}, // the offsets and J apply
        {"scan", Join({"scan", "--ports", "COM7", "--stations", "1-3"}, Patient), 0, {"COM7 9600 8N1 station 1 ID 4660\n"}},
        {"profile save", Join(com7, {"profile", "save", profile}), 0, {"saved station 1 (ID 4660) to " + profile}},
        {"profile diff, same", Join(com7, {"profile", "diff", profile}), 0, {"the module matches the profile\n"}},
        {"change a type", Join(com7, {"write", "type", "1", "N"}), 0, {}},
        {"profile diff, differs", Join(com7, {"profile", "diff", profile}), 6, {"type 1: profile K, module N\n"}},
        {"profile apply", Join(com7, {"profile", "apply", profile}), 0,
         {"written: type 1 = K\n", "read back: the module matches the profile\n"}},
        {"profile diff after apply", Join(com7, {"profile", "diff", profile}), 0, {"matches"}},
        {"new station", Join(com7, {"write", "station", "5"}), 0,
         {"now answers at station 5, 9600 8N1 (was station 1, 9600 8N1); it was restarted"}},
        {"new rate", Join(com7, {"--station", "5", "write", "baud", "19200"}), 0,
         {"now answers at station 5, 19200 8N1 (was station 5, 9600 8N1)"}},
        {"read at the new settings", Join(com7, {"--station", "5", "--baud", "19200", "read", "baud"}), 0,
         {"station 5 baud: 19200\n"}},
    });
    // Power cycled: within the reset window the factory settings come back through the reset.
    sim->process().Signal(SIGUSR1);
    // Station 0 is the broadcast address of Modbus, which reaches the module whatever its own
    // address. The second step names neither station nor rate, so it succeeds only if the module
    // is really back at station 1 and 9600 baud; before the reset it was at station 5 and 19200.
    RunSteps({{"communication reset", Join(com7, {"--station", "0", "reset-comm", "--wait", "20"}), 0,
               {"now answers at station 1, 9600 8N1 after the communication reset\n"}},
              {"read at the factory settings", Join(com7, {"read", "station"}), 0, {"station 1 address: 1\n"}}});
}

// Pins down the key names, value types and nesting that scripts reading this output rely on.
TEST(Cli, JsonShapes) {
    auto sim = StartSim({"--steady", "--id", "4660", "--open-channel", "8"});
    const Strings port = Join({"--port", sim->devicePath(), "--format", "json"}, Patient);

    const QJsonObject temperatures = Json(RunCli(Join(port, {"read", "temperatures"}))).object();
    EXPECT_EQ(Keys(temperatures), (QStringList{"station", "temperatures"}));
    EXPECT_EQ(temperatures["station"].toInt(), 1);
    const QJsonArray values = temperatures["temperatures"].toArray();
    // ASSERT, as the lines below index up to 7.
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values[0].toDouble(), 25.0);
    // Null instead of a number, so that a reader cannot take an open input for a temperature.
    EXPECT_TRUE(values[7].isNull()) << "an open channel is null";

    const QJsonObject all = Json(RunCli(Join(port, {"read", "all"}))).object();
    // One flat object in which each quantity has the same name as when it is read alone.
    EXPECT_EQ(Keys(all), (QStringList{"baud", "id", "module_temperature", "offsets", "parity", "station", "stop_bits",
                                      "temperatures", "types"}));
    EXPECT_EQ(all["types"].toArray().first().toString(), QStringLiteral("K"));
    EXPECT_EQ(all["baud"].toInt(), 9600);
    EXPECT_EQ(all["parity"].toString(), QStringLiteral("none"));
    EXPECT_EQ(all["stop_bits"].toDouble(), 1.0);
    EXPECT_EQ(all["id"].toInt(), 4660);
    EXPECT_EQ(all["module_temperature"].toDouble(), 25.0);

    // Several stations: an array, with the station that did not answer named in it.
    const CliRun several =
        RunCli({"--port", sim->devicePath(), "--format", "json", "--station", "1,2", "--timeout", "300", "read", "id"});
    // One silent station sets the status to 4, but the output is still complete and holds what
    // station 1 answered.
    EXPECT_EQ(several.status, 4);
    const QJsonArray stations = Json(several).array();
    ASSERT_EQ(stations.size(), 2);
    // The entries keep the order of --station, so the one that failed is second.
    EXPECT_EQ(stations[0].toObject()["id"].toInt(), 4660);
    EXPECT_EQ(stations[1].toObject()["station"].toInt(), 2);
    EXPECT_TRUE(stations[1].toObject()["error"].toString().contains(QLatin1String("no answer")));

    // Unlike read, scan leaves out a station that does not answer: two are asked and one entry
    // comes back.
    const QJsonArray found = Json(RunCli(Join(port, {"scan", "--stations", "1-2"}))).array();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(Keys(found[0].toObject()), (QStringList{"baud", "id", "parity", "port", "station", "stop_bits"}));
    // The port is named as it was given on the command line, here by its path and not by a COM
    // name.
    EXPECT_EQ(found[0].toObject()["port"].toString().toStdString(), sim->devicePath());

    // One object per line, not an array, so each row can be used as soon as it is printed.
    const CliRun watch = RunCli(Join(port, {"watch", "--interval", "0", "--count", "3"}));
    const auto lines = Lines(watch.out);
    ASSERT_EQ(lines.size(), 3u) << watch.out;
    for (const std::string& line : lines) {
        const QJsonObject row = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_EQ(Keys(row), (QStringList{"module_temperature", "station", "temperatures", "time"})) << line;
    }

    const CliRun csv = RunCli(Join({"--port", sim->devicePath(), "--format", "csv", "read", "temperatures"}, Patient));
    const auto rows = Lines(csv.out);
    // The header and one row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8");
    // The row ends after the comma behind 300.0: the open channel 8 is an empty field, the CSV
    // counterpart of null. The time has milliseconds and the distance from UTC, and station 1
    // follows it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,1,25\.0,60\.0,)"
                                                  R"(100\.0,150\.0,200\.0,250\.0,300\.0,$)"))
                    .match(QString::fromStdString(rows[1]))
                    .hasMatch())
        << rows[1];
}

// Three modules provide the failures: one in order, one that answers each request with an
// exception, and one whose port this test keeps open.
TEST(Cli, EachFailureHasItsExitStatusAndOneLineOnStandardError) {
    auto sim = StartSim({"--steady"});
    auto refusing = StartSim({"--steady", "--exception", "2"});
    auto held = StartSim({"--steady"});
    // Holds the port from within this process. It has to stay open until the loop is done, or the
    // case of the port in use would succeed.
    QSerialPort holder(QString::fromStdString(held->devicePath()));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    // Provides a TCP port on which connections are refused, and must live as long as the cases
    // that use its number.
    const RefusingPort closedTcp;
    const std::string refusedUrl = "rtu+tcp://127.0.0.1:" + std::to_string(closedTcp.port());
    const std::string newer = sim::test::TestDirectory() + "/newer.json";
    {
        // The smallest profile that is recognised as one and has a version too high. The block
        // closes the file before any command reads it.
        std::FILE* file = std::fopen(newer.c_str(), "w");
        std::fputs("{\"format\": \"mv61q-profile\", \"version\": 99}", file);
        std::fclose(file);
    }
    struct Case {
        const char* what;
        Strings args;
        int status;
        std::string piece;
    };
    // The statuses fall into groups: 2 for a request the tool turns down itself, be it for its
    // arguments, a profile or a rate, 3 for a port or connection that cannot be opened, 4 for a
    // module that does not answer, and 5 for one that answers with an exception.
    const Case cases[] = {
        {"no answer", {"--port", sim->devicePath(), "--station", "2", "--timeout", "300", "read", "id"}, 4,
         "no answer from station 2 within 300 ms"},
        {"the module refuses", Join({"--port", refusing->devicePath(), "read", "id"}, Patient), 5,
         "station 1 refused the request: exception 2 (illegal data address)"},
        {"the port is in use", {"--port", held->devicePath(), "read", "id"}, 3, " is in use by "},
        {"no such port", {"--port", "COM99", "read", "id"}, 3, "COM99 names no serial port"},
        {"no such device", {"--port", "/dev/ttyNOSUCH", "read", "id"}, 3, "no such device"},
        {"bad usage", {"--port", sim->devicePath(), "--baud", "300", "read", "id"}, 2, "--baud: the module's rates are"},
        {"a profile of a newer version", Join({"--port", sim->devicePath(), "profile", "apply", newer}, Patient), 2,
         "newer version"},
        {"a rate the port cannot follow", Join({"--port", sim->devicePath(), "write", "baud", "43000"}, Patient), 2,
         "43000 baud cannot be set"},
        {"a TCP connection refused", Join({"--port", refusedUrl, "read", "id"}, Patient), 3,
         "cannot connect to " + refusedUrl},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        ExpectOneErrorLine(run, c.piece);
        // With a failure standard output stays empty, so a script that reads it cannot take an
        // error for a value.
        EXPECT_TRUE(run.out.empty()) << c.what << ": " << run.out;
    }
}

// The module accepts the new rate but then restarts for longer than the tool waits, so the change
// cannot be confirmed. That has to count as a failure, although the write itself went through.
TEST(Cli, ALineSettingsChangeThatLosesTheModuleIsNoSuccess) {
    auto sim = StartSim({"--steady", "--restart-time", "60000"});
    // The short time-out and no retries keep the wait for a module that will not answer brief.
    const CliRun run = RunCli({"--port", sim->devicePath(), "--timeout", "500", "--retries", "0", "write", "baud", "19200"});
    EXPECT_EQ(run.status, 4);
    // Both the new and the old settings are named, so that a user knows where to look for the
    // module.
    ExpectOneErrorLine(run, "does not answer at station 1, 19200 8N1 (was station 1, 9600 8N1)");
}

// Looks in two fixed places and not along PATH.
bool MbpollInstalled() {
    return access("/usr/bin/mbpoll", X_OK) == 0 || access("/usr/local/bin/mbpoll", X_OK) == 0;
}

// Reads the registers with another Modbus master, so an error that the tool makes alike in writing
// and in reading cannot hide itself.
TEST(Cli, MbpollReadsWhatTheToolWrote) {
    ASSERT_TRUE(MbpollInstalled()) << "mbpoll is missing: run scripts/setup-debian.sh";
    auto sim = StartSim({"--steady"});
    const Strings port = Join({"--port", sim->devicePath()}, Patient);
    ASSERT_EQ(RunCli(Join(port, {"write", "type", "2", "J"})).status, 0);
    ASSERT_EQ(RunCli(Join(port, {"write", "offset", "1", "-1.0"})).status, 0);
    // Polls once (-1) with register numbers counted from 0 (-0), so the numbers given with -r are
    // the addresses on the wire. The device must come last, after the options of the single call.
    const auto mbpoll = [&](const Strings& args) {
        Strings argv{"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-0", "-1", "-o", "3", "-a", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(sim->devicePath());
        return sim::test::RunToEnd(argv, 30s).output;
    };
    const std::string types = mbpoll({"-r", "600", "-c", "2"});
    // Register 600 belongs to channel 1 and 601 to channel 2. K is stored as 0 and J as 1.
    EXPECT_NE(types.find("[600]: \t0\n"), std::string::npos) << types;
    EXPECT_NE(types.find("[601]: \t1\n"), std::string::npos) << types;
    const std::string offsets = mbpoll({"-r", "500", "-c", "2"});
    // Offsets are stored in tenths of a degree as signed 16-bit numbers: -1.0 °C becomes -10,
    // which unsigned is 65536 - 10 = 65526.
    EXPECT_NE(offsets.find("[500]: \t65526 (-10)\n"), std::string::npos) << offsets;
    // Channel 2 shows that the write to channel 1 did not spill over into the next register.
    EXPECT_NE(offsets.find("[501]: \t0\n"), std::string::npos) << offsets;
}

TEST(Cli, WatchKeepsEveryRowThroughAPulledAdapter) {
    // The link keeps its path while the device behind it goes and comes, as the name of a real
    // adapter does.
    const std::string link = sim::test::TestDirectory() + "/watch-link";
    const std::string log = sim::test::TestDirectory() + "/watch.csv";
    auto sim = StartSim({"--steady", "--id", "4321", "--link", link});
    // No --count, so this process polls until it gets a signal. It runs beside the test, which
    // follows it through its log and its file of messages.
    sim::test::ChildProcess watch({MV61Q_CLI_EXECUTABLE, "--port", link, "--timeout", "3000", "--format", "csv", "watch",
                                   "--interval", "0.2", "--output", log},
                                  sim::test::TestDirectory() + "/watch.err");
    // The log is read while it is being written. A last line that is only half there does not end
    // in ",ok" and is not counted yet.
    const auto okRows = [&] {
        const auto lines = Lines(FileText(log));
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(",ok"); });
    };
    const auto has = [&](const char* status) { return FileText(log).find(status) != std::string::npos; };
    ASSERT_TRUE(RunEventsUntil([&] { return okRows() >= 3; }, 60000)) << FileText(log);
    sim.reset(); // pulled
    ASSERT_TRUE(RunEventsUntil([&] { return has(",port lost\n"); }, 60000)) << FileText(log);
    // Counted once the loss is in the log, so the three further rows asked for below must come
    // from the module that was plugged in again.
    const auto before = okRows();
    // The same ID and link as before; for the watch this is the same module returning.
    sim = StartSim({"--steady", "--id", "4321", "--link", link}); // plugged in again
    ASSERT_TRUE(RunEventsUntil([&] { return has(",port back\n") && okRows() >= before + 3; }, 60000)) << FileText(log);
    watch.Signal(SIGTERM);
    // Ending a watch by signal is the normal way to stop it, hence status 0.
    EXPECT_EQ(watch.Wait(30s), 0);

    const auto lines = Lines(FileText(log));
    EXPECT_EQ(lines.front(), "time,station,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,module,status");
    // Polling resumes in the same file, and the header must not be written a second time.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 1) << "one header";
    // Gives the index of the first line with this status, or the number of lines when there is
    // none.
    const auto at = [&](const char* status) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(status); }) -
               lines.begin();
    };
    EXPECT_LT(at(",port lost"), at(",port back"));
    // Starts at 1 to pass over the header. The module is steady, so each row marked ok must hold
    // the same readings; a row cut short or mixed up by the loss of the port would differ.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].ends_with(",ok"))
            continue;
        EXPECT_NE(lines[i].find(",1,25.0,60.0,100.0,150.0,200.0,250.0,300.0,350.0,25.0,ok"), std::string::npos)
            << lines[i];
    }
    const std::string err = FileText(sim::test::TestDirectory() + "/watch.err");
    EXPECT_NE(err.find("went away"), std::string::npos) << err;
    EXPECT_NE(err.find("is back; polling again"), std::string::npos) << err;
}

// watch on a port number pinned to a link (as to a /dev/serial/by-id name): when the device goes, only
// that device is opened again. Another module behind it is told on standard error and its rows marked
// until the first module is back; another device that took the number meanwhile is never opened.
TEST(Cli, WatchOpensOnlyItsDeviceAgainAndMarksAnotherModulesRows) {
    const std::string link = sim::test::TestDirectory() + "/watch-pinned-link";
    const std::string log = sim::test::TestDirectory() + "/watch-pinned.csv";
    const std::string err = sim::test::TestDirectory() + "/watch-pinned.err";
    // Same pin and same link for each ID, so the modules started with this replace each other
    // behind one device name.
    const auto module = [&](const char* id) { return Strings{"--steady", "--id", id, "--pin", "42", "--link", link}; };
    auto sim = StartSim(module("4321"));
    // Started with the number and not with the link: the watch has to find out for itself which
    // device the number stands for.
    sim::test::ChildProcess watch({MV61Q_CLI_EXECUTABLE, "--port", "COM42", "--timeout", "3000", "--format", "csv",
                                   "watch", "--interval", "0.2", "--output", log},
                                  err);
    const auto count = [&](const std::string& ending) {
        const auto lines = Lines(FileText(log));
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(ending); });
    };
    const auto said = [&](const char* text) { return FileText(err).find(text) != std::string::npos; };
    // Waits for good rows first, so that the watch has met module 4321 before another takes its
    // place.
    ASSERT_TRUE(RunEventsUntil([&] { return count(",ok") >= 2; }, 60000)) << FileText(log) << FileText(err);

    sim.reset();
    // Exactly one row for a gap, however long the port is away.
    ASSERT_TRUE(RunEventsUntil([&] { return count(",port lost") == 1; }, 60000)) << FileText(log);
    sim = StartSim(module("9999")); // another module behind the same device
    // Two rows, so that polling goes on with the other module and does not stop at the first sight
    // of it.
    ASSERT_TRUE(RunEventsUntil([&] { return count(",other module") >= 2; }, 60000)) << FileText(log) << FileText(err);
    EXPECT_TRUE(said("station 1 now answers with module ID 9999, not 4321")) << FileText(err);

    sim.reset();
    ASSERT_TRUE(RunEventsUntil([&] { return count(",port lost") == 2; }, 60000)) << FileText(log);
    const auto okBefore = count(",ok");
    // Has the same ID 4321 as the awaited module, so a check of the ID alone could not tell them
    // apart. It must start before the link returns, while the number is free.
    auto taker = StartSim({"--steady", "--id", "4321", "--pin", "42"}); // takes the number, not the link
    // Comes back at the link without the pin, as the number is now taken.
    sim = StartSim({"--steady", "--id", "4321", "--link", link});       // the first module, back at the link
    ASSERT_TRUE(RunEventsUntil([&] { return count(",ok") >= okBefore + 2; }, 60000)) << FileText(log) << FileText(err);
    EXPECT_TRUE(said("station 1 answers with module ID 4321 again")) << FileText(err);
    // The log of the other device has no received request, so the watch did not talk to it even
    // for a moment.
    EXPECT_EQ(taker->Log().find(" RX "), std::string::npos) << taker->Log();
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(30s), 0);
    // Exactly the rows of the other module, between the two gaps, are marked.
    const auto lines = Lines(FileText(log));
    // The line numbers of the two gaps divide the log into three stretches: first module, other
    // module, first module again.
    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].ends_with(",port lost"))
            gaps.push_back(i);
    // Both gaps are used as limits below, so the test cannot go on without them.
    ASSERT_EQ(gaps.size(), 2u) << FileText(log);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool between = i > gaps[0] && i < gaps[1];
        // Rows with another status, such as those for the port, hold no readings to compare and
        // are passed over.
        if (lines[i].ends_with(",ok") || lines[i].ends_with(",other module")) {
            EXPECT_EQ(lines[i].ends_with(",other module"), between) << i << ": " << lines[i];
        }
    }
}

TEST(Cli, RtuOverTcpAndModbusTcpThroughADeviceServerAndAGateway) {
    auto sim = StartSim({"--steady", "--id", "4660"});
    // Raw hands on the RTU frames as they are, as a serial device server does; Gateway speaks
    // Modbus TCP. The same steps must give the same results through both.
    for (const auto mode : {TcpRelay::Mode::Raw, TcpRelay::Mode::Gateway}) {
        // Made anew for each mode and gone at the end of the round, which leaves the serial device
        // free for the next relay.
        TcpRelay relay(QString::fromStdString(sim->devicePath()), mode);
        const Strings port = Join({"--port", relay.Url()}, Patient);
        // Over TCP the serial line belongs to the device at the other end, so a change of line
        // settings is turned down with status 2. Type T from the first round is still set in the
        // second, where writing it again must work just as well.
        RunSteps({{"read", Join(port, {"read", "id"}), 0, {"station 1 id: 4660\n"}},
                  {"write", Join(port, {"write", "type", "4", "T"}), 0, {"types: K K K T K K K K"}},
                  {"line settings stay", Join(port, {"write", "parity", "even"}), 2, {}}});
    }
}

TEST(Cli, TheSimulatorsOwnTcpListeners) {
    if (!SimSupports("--tcp"))
        GTEST_SKIP() << "mv61q-sim has no --tcp option yet: its own RTU-over-TCP listener is not tested";
    // Port 0 lets the system pick a free one, so the address has to be taken from devicePath.
    auto listening = StartSim({"--steady", "--id", "99", "--tcp", "0"});
    RunSteps({{"the simulator's own listener", Join({"--port", listening->devicePath(), "read", "id"}, Patient), 0,
               {"station 1 id: 99\n"}}});
    // Reached after the first listener has been tested. The skip then marks the whole test as
    // skipped, though failures found before it still count.
    if (!SimSupports("--modbus-tcp"))
        GTEST_SKIP() << "mv61q-sim has no --modbus-tcp option yet";
    auto gateway = StartSim({"--steady", "--id", "98", "--modbus-tcp", "0"});
    RunSteps({{"the simulator's own Modbus TCP", Join({"--port", gateway->devicePath(), "read", "id"}, Patient), 0,
               {"station 1 id: 98\n"}}});
}

TEST(Cli, SeveralModulesOnOneLine) {
    if (!SimSupports("--stations"))
        GTEST_SKIP() << "mv61q-sim does not simulate several modules on one line (--stations) yet";
    // The ID given is that of the first station, and the others count on from it: 100, 101 and 102
    // for stations 1, 5 and 9.
    auto sim = StartSim({"--steady", "--stations", "1,5,9", "--id", "100"});
    const Strings port = Join({"--port", sim->devicePath()}, Patient);
    const QJsonArray read = Json(RunCli(Join(port, {"--station", "1,5,9", "--format", "json", "read", "temperatures"}))).array();
    ASSERT_EQ(read.size(), 3);
    // Each module is 10 °C hotter than the one before, so 25, 35 and 45 show that an answer was
    // not put down to the wrong station.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(read[n].toObject()["temperatures"].toArray()[0].toDouble(), 25.0 + 10 * n);

    const CliRun watch = RunCli(Join(port, {"--station", "1,5,9", "--format", "csv", "watch", "--interval", "0", "--count", "2"}));
    EXPECT_EQ(watch.status, 0) << watch.err;
    // One header for all stations, then two rounds of three rows: 7 lines.
    EXPECT_EQ(Lines(watch.out).size(), 1u + 2 * 3) << watch.out;

    // Nine of the twelve stations do not exist and each costs a full time-out, so it is shorter
    // here: 9 × 0.5 s is 4.5 s, where 3 s each would make 27 s.
    const CliRun scan = RunCli({"--port", sim->devicePath(), "--timeout", "500", "--format", "csv", "scan", "--stations", "1-12"});
    const auto rows = Lines(scan.out);
    ASSERT_EQ(rows.size(), 4u) << scan.out;
    // The stations come in the order they were asked, each with its own ID.
    EXPECT_TRUE(rows[1].ends_with(",1,100") && rows[2].ends_with(",5,101") && rows[3].ends_with(",9,102")) << scan.out;

    const std::string profile = sim::test::TestDirectory() + "/station1.json";
    // A profile saved from one station can be applied to another. Only type 1 differs, so it alone
    // is written, and station 5 still answers at its own address afterwards. Station 9 shows that
    // the write went to one module and not to the whole line.
    RunSteps({{"a type on station 1", Join(port, {"write", "type", "1", "E"}), 0, {}},
              {"save station 1", Join(port, {"profile", "save", profile}), 0, {}},
              {"apply to station 5", Join(port, {"--station", "5", "profile", "apply", profile}), 0, {"written: type 1 = E\n"}},
              {"station 5 holds it", Join(port, {"--station", "5", "read", "types"}), 0, {"types: E K K K K K K K"}},
              {"station 9 does not", Join(port, {"--station", "9", "read", "types"}), 0, {"types: K K K K K K K K"}}});
}

} // namespace
} // namespace mv61q::testing
