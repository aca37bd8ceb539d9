// A real Modbus master against the simulator: mbpoll (libmodbus) reads and writes its registers over
// a pseudo-terminal.

#include "line_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mv61q::sim::test {
namespace {

using namespace std::chrono_literals;

// One run of mbpoll. With `values` empty it reads, otherwise it writes them. Each expected piece
// must occur somewhere in the output; their order is not checked.
struct Step {
    const char* name;
    std::vector<std::string> args; // before the device; the values to write follow it
    std::vector<std::string> values;
    std::vector<std::string> expected; // pieces of mbpoll's output
};

bool MbpollInstalled() {
    // Only these two paths count, so a copy elsewhere on PATH is treated as missing. The tests
    // assert on this, which makes a missing mbpoll a failure and not a skip.
    return access("/usr/bin/mbpoll", X_OK) == 0 || access("/usr/local/bin/mbpoll", X_OK) == 0;
}

TEST(Mbpoll, ReadsAndWritesTheRegisters) {
    ASSERT_TRUE(MbpollInstalled()) << "mbpoll is missing: run scripts/setup-debian.sh";
    // One simulator serves all the steps, so what a step writes is still there for the later ones.
    // The ID 4660 comes back from register 33, and the open channel 8 reads 63488 in register 47,
    // which is -2048 as a signed 16-bit value (63488 - 65536).
    SimProcess sim({"--steady", "--id", "4660", "--open-channel", "8"});
    // Register numbers are given from 0 (-0); answers within 3 s, silence judged after 0.5 s.
    const std::vector<std::string> master{"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-0", "-1"};
    // The order matters. Register 41 first reads 600; after type 1 goes to register 601 and offset
    // 10 to register 501 it reads 526, that is 516 plus the offset. The offset -1.0 is written as
    // 65526, which is 65536 - 10. The step for station 2 shortens the wait to 0.5 s because no
    // answer is due.
    const Step steps[] = {
        {"read the eight temperatures",
         {"-a", "1", "-o", "3", "-r", "40", "-c", "8"},
         {},
         {"[40]: \t250\n", "[41]: \t600\n", "[46]: \t3000\n", "[47]: \t63488 (-2048)\n"}},
        {"read address, baud code, module temperature, ID, stop bits, parity",
         {"-a", "1", "-o", "3", "-r", "30", "-c", "6"},
         {},
         {"[30]: \t1\n", "[31]: \t5\n", "[32]: \t250\n", "[33]: \t4660\n", "[34]: \t0\n", "[35]: \t0\n"}},
        {"write one register: channel 2 type J",
         {"-a", "1", "-o", "3", "-r", "601"},
         {"1"},
         {"Written 1 references."}},
        {"write two registers: offsets -1.0 and 1.0",
         {"-a", "1", "-o", "3", "-r", "500"},
         {"65526", "10"},
         {"Written 2 references."}},
        {"read the offsets back",
         {"-a", "1", "-o", "3", "-r", "500", "-c", "2"},
         {},
         {"[500]: \t65526 (-10)\n", "[501]: \t10\n"}},
        {"channel 2 read as J with offset 1.0", {"-a", "1", "-o", "3", "-r", "41"}, {}, {"[41]: \t526\n"}},
        {"refused value", {"-a", "1", "-o", "3", "-r", "601"}, {"8"}, {"Illegal data value"}},
        {"register outside the map", {"-a", "1", "-o", "3", "-r", "36"}, {}, {"Illegal data address"}},
        {"another station", {"-a", "2", "-o", "0.5", "-r", "40"}, {}, {"timed out"}},
    };
    for (const Step& step : steps) {
        std::vector<std::string> argv = master;
        argv.insert(argv.end(), step.args.begin(), step.args.end());
        argv.push_back(sim.devicePath());
        // mbpoll takes the arguments after the device as values to write, so they have to come
        // last.
        argv.insert(argv.end(), step.values.begin(), step.values.end());
        const Completed run = RunToEnd(argv, 30s);
        // Only the text is judged, not the exit status, since some steps expect an error message.
        // EXPECT lets the remaining steps run after a mismatch, and the step name tells which one
        // it was.
        for (const auto& piece : step.expected)
            EXPECT_NE(run.output.find(piece), std::string::npos) << step.name << ": no '" << piece << "' in\n"
                                                                 << run.output;
    }
}

TEST(Mbpoll, GetsNoAnswerAtAnotherSpeed) {
    ASSERT_TRUE(MbpollInstalled()) << "mbpoll is missing: run scripts/setup-debian.sh";
    SimProcess sim({"--steady"});
    const Completed run = RunToEnd({"mbpoll", "-m", "rtu", "-b", "19200", "-P", "none", "-0", "-1", "-o",
                                    "0.5", "-a", "1", "-r", "40", sim.devicePath()},
                                   30s);
    // Both checks are needed: the timeout must be reported, and no value for register 40 may have
    // been printed.
    EXPECT_NE(run.output.find("timed out"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[40]:"), std::string::npos) << run.output;
}

TEST(Mbpoll, ReadsEachStationOverModbusTcp) {
    ASSERT_TRUE(MbpollInstalled()) << "mbpoll is missing: run scripts/setup-debian.sh";
    SimProcess sim({"--steady", "--modbus-tcp", "0", "--stations", "1,5", "--id", "7"});
    // The simulator is started with port 0, so the port to use is known only from the address it
    // prints, after the last colon.
    const std::string port = sim.devicePath().substr(sim.devicePath().rfind(':') + 1);
    const struct {
        const char* station;
        const char* first;
        const char* count;
        std::vector<std::string> expected;
    } cases[] = {
        {"1", "40", "2", {"[40]: \t250\n", "[41]: \t600\n"}},
        {"1", "33", "1", {"[33]: \t7\n"}},
        {"5", "40", "2", {"[40]: \t350\n", "[41]: \t700\n"}},
        {"5", "33", "1", {"[33]: \t8\n"}},
    };
    // Every run goes to the same port, so only the -a option picks the station. The expected
    // values tell the two apart: with --id 7, station 1 reports 7 and station 5 reports 8, and
    // register 40 reads 250 against 350.
    for (const auto& c : cases) {
        const Completed run = RunToEnd(
            {"mbpoll", "-m", "tcp", "-p", port, "-0", "-1", "-a", c.station, "-r", c.first, "-c", c.count, "127.0.0.1"},
            30s);
        for (const auto& piece : c.expected)
            EXPECT_NE(run.output.find(piece), std::string::npos)
                << "station " << c.station << ": no '" << piece << "' in\n" << run.output;
    }
}

} // namespace
} // namespace mv61q::sim::test
