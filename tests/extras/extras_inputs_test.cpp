// What the extras accept from the technician before anything is sent: station lists, poll intervals
// and the port panel's choice; and the port arbiter's hand-over between the panel and the extras.

#include "monitor_inputs.h"
#include "panel_choice.h"
#include "port_arbiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace mv61q {
namespace {

using livemonitor::ParseInterval;
using livemonitor::ParseStations;

// A range expands upward at its place in the list and nothing is sorted, so " 7 , 3-4 " gives 7,
// 3, 4. Blanks around an entry are ignored, and a range whose ends are equal, such as 10-10, gives
// one station.
TEST(StationList, TakesListsAndRangesInTheOrderGiven) {
    const struct {
        const char* text;
        std::vector<std::uint8_t> stations;
    } cases[] = {
        {"1", {1}},
        {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
        {" 7 , 3-4 ", {7, 3, 4}},
        {"247", {247}},
        {"10-10", {10}},
    };
    for (const auto& c : cases) {
        const auto result = ParseStations(QString::fromUtf8(c.text));
        EXPECT_TRUE(result.error.isEmpty()) << c.text << ": " << result.error.toStdString();
        EXPECT_EQ(result.stations, c.stations) << c.text;
    }
}

TEST(StationList, RefusesWhatNoModuleCanBeWithAReason) {
    // Stations run from 1 to 247, so 0 and 248 fall just outside. A station named twice is refused
    // even when a range hides the repeat, as in "1-3,2". "1-40" is refused although each station
    // in it is a valid address, and "0001" although its value would be 1.
    for (const char* text : {"", "0", "248", "1,,2", "5-3", "1-", "a", "1;2", "1,1", "1-3,2", "1-40", "-1", "1.5",
                             "0001"}) {
        const auto result = ParseStations(QString::fromUtf8(text));
        EXPECT_FALSE(result.error.isEmpty()) << '"' << text << '"';
        // A refusal leaves no partial list: "1,,2" must not come back with station 1 in it.
        EXPECT_TRUE(result.stations.empty()) << text;
    }
}

TEST(PollInterval, FromAFifthOfASecondToAnHour) {
    const struct {
        const char* text;
        std::optional<int> ms;
    } cases[] = {
        {"0.2", 200}, {"1", 1000}, {" 2.5 ", 2500}, {"3600", 3600000}, {"0.19", std::nullopt},
        {"3600.1", std::nullopt}, {"0", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
        {"1s", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e9", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = ParseInterval(QString::fromUtf8(c.text));
        EXPECT_EQ(result.ms, c.ms) << c.text;
        // Exactly one of value and error is set, so a caller may test either.
        EXPECT_EQ(result.error.isEmpty(), c.ms.has_value()) << c.text;
    }
}

TEST(PanelChoice, TurnsThePanelsTextsIntoTheModulesCodes) {
    const auto ok = ParsePanelChoice("COM3", "19200", "2", "Even", " 12 ");
    ASSERT_TRUE(ok.choice) << ok.error.toStdString();
    EXPECT_EQ(ok.choice->port, "COM3");
    // The codes are turned back into a rate and names before comparing, which keeps the module's
    // code numbers out of the test.
    EXPECT_EQ(BaudRateOfCode(ok.choice->line.baud), 19200);
    EXPECT_EQ(StopBitsName(ok.choice->line.stopBits), "2");
    // The panel's "Even" and the lower-case "even" must lead to the same parity.
    EXPECT_EQ(ParityName(ok.choice->line.parity), ParityName(*ParityCodeOfName("even")));
    EXPECT_EQ(ok.choice->station, 12);

    const struct {
        const char* port;
        const char* rate;
        const char* stop;
        const char* parity;
        const char* station;
    } refused[] = {
        {"", "9600", "1", "None", "1"},        // no port chosen
        {"COM3", "300", "1", "None", "1"},     // a rate the module has no code for
        {"COM3", "9600", "", "None", "1"},     // nothing chosen
        {"COM3", "9600", "1", "", "1"},
        {"COM3", "9600", "1", "None", "248"},  // no station
        {"COM3", "9600", "1", "None", "-1"},
        {"COM3", "9600", "1", "None", "1a"},
        {"/dev/tty1", "9600", "1", "None", "1"}, // the panel lists ports as COMn only
    };
    for (const auto& c : refused) {
        const auto result = ParsePanelChoice(c.port, c.rate, c.stop, c.parity, c.station);
        EXPECT_FALSE(result.choice) << c.port << ' ' << c.rate << ' ' << c.station;
        EXPECT_FALSE(result.error.isEmpty());
    }
}

// The panel as the arbiter sees it: which port it has open, and what it was asked to do.
struct FakePanel {
    QString open = "COM3";
    QString lastOpened;
    int closes = 0;
    int reopens = 0;
    // The hooks capture this, so the FakePanel must stay in place and outlive every call the
    // arbiter makes through them.
    PortArbiter::Panel Hooks() {
        return {[this] { return open; }, [this] {
                    ++closes;
                    // The port has to be remembered before open is cleared, or the reopen hook
                    // would restore an empty name.
                    lastOpened = open;
                    open.clear();
                },
                [this] {
                    ++reopens;
                    open = lastOpened;
                }};
    }
};

// An arbiter whose panel has COM3 open.
class PortArbiterTest : public ::testing::Test {
public:
    void SetUp() override { arbiter.SetPanel(panel.Hooks()); }
    // Declared before the arbiter and so destroyed after it, which keeps the hooks' target alive
    // for the arbiter's whole life.
    FakePanel panel;
    PortArbiter arbiter;
    QString refusal;
};

TEST_F(PortArbiterTest, AShortExtraTakesThePanelsPortAndGivesItBack) {
    auto lease = arbiter.Acquire("COM3", "总线扫描", PortArbiter::Use::Short, &refusal);
    ASSERT_TRUE(lease);
    EXPECT_EQ(panel.closes, 1);
    EXPECT_TRUE(panel.open.isEmpty());
    // While the lease is held, the panel is refused the leased port only; COM4 stays available to
    // it.
    EXPECT_FALSE(arbiter.PanelRefusal("COM3").isEmpty());
    EXPECT_TRUE(arbiter.PanelRefusal("COM4").isEmpty());
    // A second extra is refused while the first works, naming who holds what.
    EXPECT_FALSE(arbiter.Acquire("COM3", "保存模块配置", PortArbiter::Use::Short, &refusal));
    EXPECT_TRUE(refusal.contains("总线扫描") && refusal.contains("COM3")) << refusal.toStdString();
    // Destroying the lease is what releases the port, and the panel is reopened within this call.
    lease.reset();
    EXPECT_EQ(panel.reopens, 1);
    EXPECT_EQ(panel.open, "COM3");
    EXPECT_FALSE(arbiter.Held());
    EXPECT_TRUE(arbiter.PanelRefusal("COM3").isEmpty());
}

// A Long lease closes the panel's port as a Short one does, but its release reopens nothing.
TEST_F(PortArbiterTest, TheLongExtraLeavesThePanelClosedAndAClosedPanelIsNotOpened) {
    auto monitor = arbiter.Acquire("COM3", "实时监测", PortArbiter::Use::Long, &refusal);
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(arbiter.PanelRefusal("COM3").contains("实时监测"));
    monitor.reset();
    EXPECT_EQ(panel.reopens, 0);
    EXPECT_TRUE(panel.open.isEmpty());

    // The panel had another port open: it keeps it, and gets nothing reopened afterwards.
    panel.open = "COM7";
    auto scan = arbiter.Acquire("COM3", "总线扫描", PortArbiter::Use::Short, &refusal);
    ASSERT_TRUE(scan);
    // The one close counted here came from the monitor's lease; scanning COM3 does not touch a
    // panel that is on COM7.
    EXPECT_EQ(panel.closes, 1);
    scan.reset();
    EXPECT_EQ(panel.reopens, 0);
    EXPECT_EQ(panel.open, "COM7");

    // The earlier leases are gone by now, so it is the empty port name that gets refused, again
    // with a reason.
    EXPECT_FALSE(arbiter.Acquire("", "总线扫描", PortArbiter::Use::Short, &refusal));
    EXPECT_FALSE(refusal.isEmpty());
}

// No panel is set here, so Acquire must also work without hooks.
TEST(PortArbiter, ALeaseOutlivingItsArbiterIsHarmless) {
    std::unique_ptr<PortLease> lease;
    {
        PortArbiter arbiter;
        QString refusal;
        lease = arbiter.Acquire("COM3", "实时监测", PortArbiter::Use::Long, &refusal);
        ASSERT_TRUE(lease);
    }
    // The arbiter is already destroyed, so releasing the lease must not reach back into it. The
    // test passes by getting through this line without a crash.
    lease.reset();
}

} // namespace
} // namespace mv61q
