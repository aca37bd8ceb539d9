// Two programs on one port: while mv61q-cli watches a module, a second mv61q-cli is refused with the
// reason (the port is in use, and by which program), nothing it would send reaches the module, and the
// first goes on polling.
#include "cli_process.h"
#include "client_fixture.h"
#include "test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace mv61q::testing {
namespace {

using namespace std::chrono_literals;

// The first program's progress is judged from its CSV file and traffic to the module from the
// simulator's log, so the first must stay running through every case.
TEST(TwoPrograms, TheSecondIsRefusedWithItsReasonAndTheFirstKeepsPolling) {
    auto sim = StartSim({"--steady"});
    const std::string log = sim::test::TestDirectory() + "/first-watch.csv";
    sim::test::ChildProcess first({MV61Q_CLI_EXECUTABLE, "--port", sim->devicePath(), "--timeout", "3000", "--format",
                                   "csv", "watch", "--interval", "0.1", "--output", log},
                                  sim::test::TestDirectory() + "/first-watch.err");
    // Rereads the whole file at each call; a last line still being written does not count until
    // its ",ok" is there.
    const auto okRows = [&] {
        const auto lines = Lines(FileText(log));
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(",ok"); });
    };
    // Two good rows show that the first holds the port; without this wait a second program could
    // open it before the first.
    ASSERT_TRUE(RunEventsUntil([&] { return okRows() >= 2; }, 60000)) << FileText(log);

    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"a read", {"read", "id"}},
        {"a write", {"write", "type", "1", "J"}},
        {"a second watch", {"watch", "--count", "1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--port", sim->devicePath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun second = RunCli(args);
        EXPECT_EQ(second.status, 3) << c.what << ": " << second.err;
        EXPECT_NE(second.err.find(" is in use by "), std::string::npos) << c.what << ": " << second.err;
        EXPECT_NE(second.err.find("mv61q-cli"), std::string::npos) << c.what << ": names the holder: " << second.err;
    }
    // Station 1, Modbus function 06 (write single register): a watch only reads, so such a frame
    // would come from the refused write.
    EXPECT_EQ(sim->Log().find("RX 01 06"), std::string::npos) << "the refused write reached the module";
    // Counted after the refusals, so earlier rows cannot satisfy the wait: from 7 rows it needs
    // 10.
    const auto before = okRows();
    EXPECT_TRUE(RunEventsUntil([&] { return okRows() >= before + 3; }, 60000)) << "the first stopped polling";
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(30s), 0);
    // Read after the exit, when the rows are complete; this catches a brief loss that the count of
    // good rows would hide.
    const std::string rows = FileText(log);
    EXPECT_EQ(rows.find(",port lost"), std::string::npos) << rows;
}

} // namespace
} // namespace mv61q::testing
