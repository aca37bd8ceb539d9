// The module client over every kind of link, and for hours: polling through a pulled and returned
// device, RTU over TCP and Modbus TCP (through stand-ins for a device server and a gateway, and through
// the simulator's own listeners), and several modules on one line.

#include "bus_scan.h"
#include "client_fixture.h"
#include "poller.h"
#include "profile_apply.h"
#include "sim_features.h"
#include "tcp_relay.h"
#include "test_environment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace mv61q::client {
namespace {

using namespace std::chrono_literals;
using testing::OpenClient;
using testing::ReadNow;
using testing::StartSim;
using testing::TcpRelay;

TEST(Poller, ReportsTheGapAndGoesOnWhenTheDeviceIsBack) {
    const std::string link = sim::test::TestDirectory() + "/poller-link";
    auto sim = StartSim({"--steady", "--link", link});
    auto client = OpenClient(link);
    Poller poller(*client, {1}, 100ms);
    int rows = 0;
    int lost = 0;
    int back = 0;
    std::vector<int> failedRows;
    QObject::connect(&poller, &Poller::row, [&](const PollRow& row) {
        if (!row.reading.ok())
            return failedRows.push_back(rows);
        ++rows;
        EXPECT_EQ((*row.reading->temperatures)[0].raw, 250);
        EXPECT_EQ(row.reading->moduleTemperature->raw, 250);
    });
    QObject::connect(&poller, &Poller::portLost, [&](const ClientError& error) {
        ++lost;
        EXPECT_EQ(error.kind, ErrorKind::PortLost);
    });
    QObject::connect(&poller, &Poller::portBack, [&] { ++back; });
    poller.Start();
    ASSERT_TRUE(testing::RunEventsUntil([&] { return rows >= 3; }, 60000));

    sim.reset(); // the device goes away
    ASSERT_TRUE(testing::RunEventsUntil([&] { return lost == 1; }, 60000));
    const int rowsBefore = rows;
    testing::RunEventsFor(1500);
    EXPECT_EQ(rows, rowsBefore) << "no rows while the device is away";

    sim = StartSim({"--steady", "--link", link}); // and comes back at the same path
    ASSERT_TRUE(testing::RunEventsUntil([&] { return back == 1 && rows >= rowsBefore + 3; }, 60000));
    EXPECT_EQ(lost, 1);
    poller.Stop();
}

TEST(Poller, StopsAfterTheNumberOfPollsAskedFor) {
    auto sim = StartSim({"--steady"});
    auto client = OpenClient(sim->devicePath());
    Poller poller(*client, {1, 2}, 0ms, 4);
    std::vector<std::pair<int, bool>> rows; // station, answered
    bool finished = false;
    QObject::connect(&poller, &Poller::row, [&](const PollRow& row) { rows.emplace_back(row.station, row.reading.ok()); });
    QObject::connect(&poller, &Poller::finished, [&] { finished = true; });
    client->SetRetries(0);
    poller.Start();
    ASSERT_TRUE(testing::RunEventsUntil([&] { return finished; }, 120000));
    // Station 2 is absent: its rows say so, in order with station 1's.
    EXPECT_EQ(rows, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {1, true}, {2, false}, {1, true}, {2, false},
                                                       {1, true}, {2, false}}));
}

// Stepped on a test clock: the only station never answers, and the clock moves on by what each poll is
// said to take (its time-outs on a slow line). The poller keeps to the 1 s grid: a poll that ends past
// the next grid point skips the points it overran, says how many, and the next poll waits for the first
// grid point not passed; nothing is polled between grid points.
TEST(Poller, APollThatOverrunsItsIntervalSkipsToTheNextGridPointAndSaysHowMany) {
    auto sim = StartSim({"--steady"});
    auto client = OpenClient(sim->devicePath(), {}, 200ms, 0); // nothing answers: a short time-out
    const struct {
        std::int64_t takes;  // ms on the test clock from the poll's grid point to its end
        long long skipped;   // grid points said to be missed (0: none)
        std::int64_t next;   // the next poll's grid point
    } polls[] = {{400, 0, 1000}, {1000, 0, 2000}, {1500, 1, 4000}, {3000, 2, 7000}, {0, 0, 8000}};
    constexpr std::int64_t Start = 1'000'000;
    std::int64_t now = Start;
    std::size_t poll = 0;
    std::vector<long long> skipped;
    int rows = 0;
    Poller poller(*client, {9}, 1000ms);
    poller.SetStepped([&] { return now; });
    QObject::connect(&poller, &Poller::row, [&](const PollRow& row) {
        ++rows;
        EXPECT_EQ(row.station, 9);
        EXPECT_EQ(row.reading.error.kind, ErrorKind::NoAnswer);
        now += polls[poll].takes;
    });
    QObject::connect(&poller, &Poller::missed, [&](long long points) { skipped.push_back(points); });
    poller.Start();
    std::int64_t gridPoint = 0;
    for (; poll < std::size(polls); ++poll) {
        SCOPED_TRACE(poll);
        if (Start + gridPoint > now) {
            now = Start + gridPoint - 1;
            poller.Step();
            EXPECT_FALSE(poller.Polling()) << "polled before its grid point";
            now = Start + gridPoint;
        }
        skipped.clear();
        poller.Step();
        EXPECT_TRUE(poller.Polling());
        ASSERT_TRUE(testing::RunEventsUntil([&] { return !poller.Polling(); }, 60000));
        EXPECT_EQ(rows, static_cast<int>(poll) + 1);
        EXPECT_EQ(skipped, polls[poll].skipped ? std::vector<long long>{polls[poll].skipped} : std::vector<long long>{});
        gridPoint = polls[poll].next;
    }
    EXPECT_EQ(poller.PollsDone(), static_cast<long long>(std::size(polls)));
}

// The rules of a service polling a plant, stepped on a test clock against one module at station 1 with
// station 9 empty. Station 9 misses three polls, goes offline and is tried only every 5 s after that;
// the port goes away: every station due misses its polls (rows that say so) and station 1 goes offline
// too; when the port is back every station is polled at once, and the ID and types are read anew with
// the first answer, as at the first poll and every refresh (4 s).
TEST(Poller, OfflineStationsAreTriedEveryBackoffAndThePortAwayCountsAsMissedPolls) {
    const std::string link = sim::test::TestDirectory() + "/poller-offline";
    auto sim = StartSim({"--steady", "--link", link, "--id", "4660"});
    auto client = OpenClient(link, {}, 200ms, 0);
    std::int64_t now = 0;
    Poller poller(*client, {1, 9}, 1000ms);
    poller.SetStepped([&] { return now; });
    poller.SetItems({Item::Temperatures}, {Item::Id, Item::Types});
    poller.SetRefresh(4000ms);
    poller.SetOffline(3, 5000ms);
    std::vector<std::string> events; // at the test clock's time
    const auto at = [&](const std::string& what) { events.push_back(std::to_string(now) + " " + what); };
    QObject::connect(&poller, &Poller::row, [&](const PollRow& row) {
        const std::string station = std::to_string(row.station);
        if (!row.reading.ok())
            return at(station + (row.reading.error.kind == ErrorKind::NoAnswer ? " no answer" : " port away"));
        EXPECT_EQ(row.reading->id.has_value(), row.reading->types.has_value()) << "the ID comes with the types";
        at(station + (row.reading->id ? " answers, ID " + std::to_string(*row.reading->id) : " answers"));
    });
    QObject::connect(&poller, &Poller::availabilityChanged,
                     [&](std::uint8_t station, bool online) { at(std::to_string(station) + (online ? " online" : " offline")); });
    QObject::connect(&poller, &Poller::portLost, [&] { at("port lost"); });
    QObject::connect(&poller, &Poller::portBack, [&] { at("port back"); });
    const auto stepTo = [&](std::int64_t time) {
        now = time;
        poller.Step();
        ASSERT_TRUE(testing::RunEventsUntil([&] { return !poller.Polling(); }, 60000));
    };

    poller.Start();
    for (std::int64_t time = 0; time <= 8000; time += 1000)
        stepTo(time);
    sim.reset(); // the device goes away
    ASSERT_TRUE(testing::RunEventsUntil([&] { return poller.PortLost(); }, 60000));
    for (std::int64_t time = 9000; time <= 12000; time += 1000)
        stepTo(time);
    sim = StartSim({"--steady", "--link", link, "--id", "4660"}); // back at the same path
    now = 13000;
    poller.Step(); // looks for the device and opens it again
    ASSERT_TRUE(testing::RunEventsUntil([&] { return !poller.PortLost(); }, 60000));
    stepTo(13000); // and polls at once
    stepTo(14000);

    const std::vector<std::string> expected{
        "0 1 answers, ID 4660", "0 1 online", "0 9 no answer",
        "1000 1 answers", "1000 9 no answer",
        "2000 1 answers", "2000 9 no answer", "2000 9 offline", // tried again at 7000
        "3000 1 answers",
        "4000 1 answers, ID 4660", // the refresh
        "5000 1 answers", "6000 1 answers",
        "7000 1 answers", "7000 9 no answer", // tried again at 12000
        "8000 1 answers, ID 4660",
        "8000 port lost",
        "9000 1 port away", "10000 1 port away", "11000 1 port away", "11000 1 offline",
        "12000 9 port away", "13000 port back",
        "13000 1 answers, ID 4660", "13000 1 online", "13000 9 no answer", // all at once when the port is back
        "14000 1 answers"};
    EXPECT_EQ(events, expected);
    poller.Stop();
}

// The attempts to open a port that is there but busy come 1, 2, 4 s apart, then every 4 s (the longest
// wait asked for); the first is at Start. Freed, the port opens at the next attempt and polls begin.
TEST(Poller, AttemptsToOpenABusyPortComeFurtherApart) {
    auto sim = StartSim({"--steady"});
    auto holder = OpenClient(sim->devicePath()); // another program has the port
    client::ClientOptions options;
    options.retries = 0;
    ModuleClient client(MakeTransport(*ParseEndpoint(sim->devicePath()).endpoint, {}), options);
    std::int64_t now = 0;
    Poller poller(client, {1}, 1000ms);
    poller.SetStepped([&] { return now; });
    poller.SetReopenBackoff(4000ms);
    std::vector<std::int64_t> failed;
    std::int64_t backAt = -1;
    int rows = 0;
    QObject::connect(&poller, &Poller::reopenFailed, [&](const ClientError& error) {
        failed.push_back(now);
        EXPECT_EQ(error.kind, ErrorKind::CannotOpen) << error.message.toStdString();
    });
    QObject::connect(&poller, &Poller::portBack, [&] { backAt = now; });
    QObject::connect(&poller, &Poller::row, [&](const PollRow& row) { rows += row.reading.ok(); });
    poller.Start();
    for (now = 0; now <= 17000; now += 250) {
        if (now == 12000)
            holder.reset(); // freed
        poller.Step();
        // An attempt's outcome is posted to the event loop; the clock stands still meanwhile.
        ASSERT_TRUE(testing::RunEventsUntil([&] { return !poller.Polling(); }, 60000));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(failed, (std::vector<std::int64_t>{0, 1000, 3000, 7000, 11000}));
    EXPECT_EQ(backAt, 15000);
    EXPECT_GE(rows, 1);
    poller.Stop();
}

TEST(TcpLinks, RtuOverTcpAndModbusTcpReadTheSameModule) {
    auto sim = StartSim({"--steady", "--id", "4660"});
    for (const auto mode : {TcpRelay::Mode::Raw, TcpRelay::Mode::Gateway}) {
        TcpRelay relay(QString::fromStdString(sim->devicePath()), mode);
        ASSERT_NE(relay.port(), 0);
        auto client = OpenClient(relay.Url());
        const auto reading = ReadNow(*client, 1);
        ASSERT_TRUE(reading.ok()) << relay.Url() << ": " << reading.error.message.toStdString();
        EXPECT_EQ(reading->id, 4660);
        EXPECT_EQ((*reading->temperatures)[2].raw, 1000);
        const auto written = Await<ModuleReading>([&](Callback<ModuleReading> done) {
            client->WriteChannels(1, Quantity::Offset, {{4, 12}}, done);
        });
        ASSERT_TRUE(written.ok()) << relay.Url() << ": " << written.error.message.toStdString();
        EXPECT_EQ((*written->offsets)[3], 12);
        // Across a gateway a silent station is the gateway's exception; raw, it is no answer.
        const auto absent = ReadNow(*client, 9, {Item::Id});
        EXPECT_EQ(absent.error.kind, mode == TcpRelay::Mode::Raw ? ErrorKind::NoAnswer : ErrorKind::Exception)
            << absent.error.message.toStdString();
    }
}

TEST(TcpLinks, AConnectionThatCannotBeMadeSaysWhy) {
    const testing::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    for (const char* scheme : {"rtu+tcp://127.0.0.1:", "tcp://127.0.0.1:"}) {
        const Endpoint endpoint = *ParseEndpoint(scheme + std::to_string(refusing.port())).endpoint;
        auto transport = MakeTransport(endpoint, {});
        const ClientError error = AwaitOpen(*transport);
        EXPECT_EQ(error.kind, ErrorKind::CannotOpen) << scheme;
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("cannot connect to %1").arg(QString::fromStdString(endpoint.Text()))))
            << error.message.toStdString();
    }
}

TEST(TcpLinks, TheSimulatorsOwnListeners) {
    for (const char* option : {"--tcp", "--modbus-tcp"}) {
        if (!testing::SimSupports(option)) {
            std::cout << "skipped " << option << ": this mv61q-sim has no " << option << " option yet\n";
            continue;
        }
        auto sim = StartSim({"--steady", "--id", "321", option, "0"});
        auto client = OpenClient(sim->devicePath()); // the first line is the URL
        const auto reading = ReadNow(*client, 1);
        ASSERT_TRUE(reading.ok()) << option << ": " << reading.error.message.toStdString();
        EXPECT_EQ(reading->id, 321);
    }
    if (!testing::SimSupports("--tcp") || !testing::SimSupports("--modbus-tcp"))
        GTEST_SKIP() << "mv61q-sim does not offer --tcp and --modbus-tcp yet";
}

class SeveralModules : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::SimSupports("--stations"))
            GTEST_SKIP() << "mv61q-sim does not simulate several modules on one line (--stations) yet";
        m_sim = StartSim({"--steady", "--stations", "1,5,9", "--id", "100", "--restart-time", "300"});
        m_client = OpenClient(m_sim->devicePath());
    }

    std::unique_ptr<sim::test::SimProcess> m_sim;
    std::unique_ptr<ModuleClient> m_client;
};

TEST_F(SeveralModules, EachStationAnswersWithItsOwnRegisters) {
    const std::array<std::uint8_t, 3> stations{1, 5, 9};
    for (std::size_t n = 0; n < stations.size(); ++n) {
        const auto reading = ReadNow(*m_client, stations[n]);
        ASSERT_TRUE(reading.ok()) << reading.error.message.toStdString();
        EXPECT_EQ(reading->station, stations[n]);
        EXPECT_EQ(reading->id, 100 + n);
        EXPECT_EQ((*reading->temperatures)[0].raw, 250 + 100 * static_cast<int>(n)) << "station " << int(stations[n]);
    }
}

TEST_F(SeveralModules, AScanFindsExactlyTheStationsPresent) {
    ScanOptions options;
    options.firstStation = 1;
    options.lastStation = 12;
    options.client.timeouts.fixed = 500ms;
    m_client.reset(); // the scan opens the port itself
    BusScan scan({{*ParseEndpoint(m_sim->devicePath()).endpoint, {LineCodes{}}}}, options);
    bool finished = false;
    QObject::connect(&scan, &BusScan::finished, [&] { finished = true; });
    scan.Start();
    ASSERT_TRUE(testing::RunEventsUntil([&] { return finished; }, 120000));
    std::vector<std::pair<int, int>> found;
    for (const FoundModule& module : scan.Found())
        found.emplace_back(module.station, module.id.value_or(0));
    EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{1, 100}, {5, 101}, {9, 102}}));
}

TEST_F(SeveralModules, AProfileOfOneStationAppliesToAnother) {
    const auto written = Await<ModuleReading>([&](Callback<ModuleReading> done) {
        m_client->WriteChannels(1, Quantity::Type, {{1, 1}, {2, 2}}, done);
    });
    ASSERT_TRUE(written.ok()) << written.error.message.toStdString();
    const auto config = Await<ModuleConfig>([&](Callback<ModuleConfig> done) { ReadConfig(*m_client, 1, done); });
    ASSERT_TRUE(config.ok());
    bool done = false;
    ApplyReport report;
    ClientError error;
    ApplyProfile(*m_client, 5, *config, false, {}, [&](const ApplyReport& r, const ClientError& e) {
        report = r;
        error = e;
        done = true;
    });
    ASSERT_TRUE(testing::RunEventsUntil([&] { return done; }, 120000));
    EXPECT_FALSE(error) << error.message.toStdString();
    EXPECT_EQ(report.written, (QStringList{"type 1 = J", "type 2 = R"}));
    EXPECT_EQ(ReadNow(*m_client, 5, {Item::Types})->types, config->types);
    EXPECT_EQ(ReadNow(*m_client, 9, {Item::Types})->types, Channels16{}) << "the third station is untouched";
}

} // namespace
} // namespace mv61q::client
