// mv61q-cli's writes against the simulated module: one offset range for every writer (and its
// override), a station address that another module already answers at, a signal in the middle of a
// write of the line settings or of a profile, and readings that show where the module answered and
// what waits for its restart.

#include "cli_process.h"
#include "client_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace mv61q::testing {
namespace {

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

} // namespace
} // namespace mv61q::testing
