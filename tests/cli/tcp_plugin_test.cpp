// mv61q-cli's TCP connections come from its plugin (mv61q_tcp_link): a serial command never loads it nor
// Qt Network; without it a TCP endpoint is refused with why, before anything is sent.

#include "cli_process.h"
#include "client_fixture.h"
#include "program_copy.h"
#include "sim_features.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace mv61q::testing {
namespace {

namespace fs = std::filesystem;

const std::string Temperatures = "station 1 temperatures (°C): 25.0 60.0 100.0";

CliRun ReadTemperatures(const std::string& program, const std::string& port) {
    return RunProgram(program, {"--port", port, "--timeout", "3000", "read", "temperatures"}, std::chrono::seconds{60});
}

// A copy of the program in a folder of its own, with nothing, or something that is not the plugin,
// where the plugin belongs: it reads over a serial port all the same; an RTU-over-TCP and a Modbus TCP
// endpoint are refused with exit status 3 and the reason, and the module gets no request. The plugin
// put beside it connects to both.
TEST(CliTcpPlugin, ATcpEndpointNeedsThePluginBesideTheProgramASerialPortDoesNot) {
    if (!SimSupports("--tcp") || !SimSupports("--modbus-tcp"))
        GTEST_SKIP() << "mv61q-sim has no TCP listeners";
    auto serial = StartSim({"--steady"});
    auto rtuOverTcp = StartSim({"--steady", "--tcp", "0"});
    auto modbusTcp = StartSim({"--steady", "--modbus-tcp", "0"});
    const ProgramCopy copy("tcp-plugin");
    const fs::path plugin = copy.PluginPlace(MV61Q_TCP_PLUGIN);

    struct Case {
        std::string what;
        std::function<void(const fs::path&)> put;
        std::string error; // after "this program cannot make TCP connections: "
    };
    std::vector<Case> cases;
    for (const NotAPlugin& c : NotPlugins())
        cases.push_back({c.what, c.put, plugin.string() + (c.loaded ? " cannot be loaded: " : " and ")});
    cases.push_back({"the PDF plugin", [](const fs::path& place) { fs::copy_file(MV61Q_PDF_PLUGIN, place); },
                     plugin.string() + " is not the TCP link of this mv61q-cli (of another build?)"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(plugin);
        c.put(plugin);
        const CliRun read = ReadTemperatures(copy.program(), serial->devicePath());
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_NE(read.out.find(Temperatures), std::string::npos) << read.out;
        for (auto* sim : {rtuOverTcp.get(), modbusTcp.get()}) {
            const std::size_t before = ReceivedRequests(sim->Log());
            const CliRun refused = ReadTemperatures(copy.program(), sim->devicePath());
            EXPECT_EQ(refused.status, 3) << refused.err;
            EXPECT_NE(refused.err.find("mv61q-cli: cannot connect to " + sim->devicePath() +
                                       ": this program cannot make TCP connections: " + c.error),
                      std::string::npos)
                << refused.err;
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(ReceivedRequests(sim->Log()), before) << "nothing sent";
        }
    }

    fs::remove_all(plugin);
    fs::copy_file(MV61Q_TCP_PLUGIN, plugin);
    for (auto* sim : {rtuOverTcp.get(), modbusTcp.get()}) {
        const CliRun read = ReadTemperatures(copy.program(), sim->devicePath());
        EXPECT_EQ(read.status, 0) << sim->devicePath() << ": " << read.err;
        EXPECT_NE(read.out.find(Temperatures), std::string::npos) << read.out;
    }
}

// Every library the process loads, at its start and later (the dynamic loader's own list, LD_DEBUG):
// a serial read loads neither Qt Network nor the TCP plugin, though the plugin is there; a TCP read
// loads both (which shows that the list holds what is loaded later).
TEST(CliTcpPlugin, ASerialReadLoadsNoQtNetwork) {
    if (!SimSupports("--tcp"))
        GTEST_SKIP() << "mv61q-sim has no TCP listeners";
    auto serial = StartSim({"--steady"});
    auto tcp = StartSim({"--steady", "--tcp", "0"});
    const auto loaded = [](const std::string& port) {
        const CliRun run = RunProgram("/usr/bin/env", {"LD_DEBUG=files", MV61Q_CLI_EXECUTABLE, "--port", port,
                                                       "--timeout", "3000", "read", "temperatures"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(Temperatures), std::string::npos) << run.out;
        return run.err;
    };
    const std::string overSerial = loaded(serial->devicePath());
    ASSERT_NE(overSerial.find("libQt6Core.so"), std::string::npos) << "the loader's list: " << overSerial;
    EXPECT_EQ(overSerial.find("libQt6Network.so"), std::string::npos) << overSerial;
    EXPECT_EQ(overSerial.find("mv61q_tcp_link"), std::string::npos) << overSerial;
    const std::string overTcp = loaded(tcp->devicePath());
    EXPECT_NE(overTcp.find("libQt6Network.so"), std::string::npos) << overTcp;
    EXPECT_NE(overTcp.find(fs::path(MV61Q_TCP_PLUGIN).filename().string()), std::string::npos) << overTcp;
}

} // namespace
} // namespace mv61q::testing
