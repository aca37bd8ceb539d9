// What the simulator leaves in the tool's settings and on the file system: pins written through the
// tool's own settings code, never over another device's pin or into a file it would damage, always taken
// away (and a replaced pin given back) however the simulator ends; links replaced only when stale.

#include "line_test_support.h"
#include "port_pins.h"
#include "settings_store.h"

#include <QSettings>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace mv61q::sim::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the simulator as a process of its own and compares the settings file and the links in the
// test directory with what they should be before, during and after its run. WriteSettings prepares
// the file and Pinned reads a pin back from it. A start that should be turned down goes through
// Refused, which yields exit status and output; one that should stay up is a SimProcess, ended by
// Terminate or a signal. The fixture removes the settings directory after each test, so that no
// pin reaches the next one.
std::string SettingsFile() {
    return SettingsFilePath().toStdString(); // named without reading it: it may be no file at all
}

// Makes the directory first, since an ofstream creates only the file and TearDown removes both.
// The temporary stream closes at the end of its statement, so the text is in the file before a
// simulator starts.
void WriteSettings(const std::string& text) {
    fs::create_directories(fs::path(SettingsFile()).parent_path());
    std::ofstream(SettingsFile(), std::ios::trunc) << text;
}

// A number without a pin gives an empty string; the tests compare with "" to see that a pin was
// taken away.
std::string Pinned(int number) {
    return PinnedPath(number).toStdString();
}

// Runs the simulator to its refusal.
Completed Refused(const std::vector<std::string>& options) {
    std::vector<std::string> argv{MV61Q_SIM_EXECUTABLE};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunToEnd(argv, 20s);
}

class SimPins : public ::testing::Test {
protected:
    // Removes the whole parent directory, also when an ASSERT ended the test early or a directory
    // stands at the file's path. SettingsFilePath must therefore lie in a directory the tests may
    // lose.
    void TearDown() override { fs::remove_all(fs::path(SettingsFile()).parent_path()); }
};

TEST_F(SimPins, AFileItCouldNotWriteBackAsItIsIsLeftAlone) {
    const struct {
        const char* name;
        const char* text;
        const char* mentions;
    } cases[] = {
        {"a comment", "# my ports\n[Config]\nComPort=0\n", "line 1"},
        {"a line without =", "[Ports]\nCOM3=/dev/ttyUSB0\nsomething else\n", "line 3"},
        {"a semicolon comment", "[Config]\n; keep\nBaudrate=5\n", "line 2"},
    };
    for (const auto& c : cases) {
        WriteSettings(c.text);
        const Completed run = Refused({"--pin", "5"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.output.find(c.mentions), std::string::npos) << c.name << ": " << run.output;
        EXPECT_EQ(ReadTextFile(SettingsFile()), c.text) << c.name << ": the file must not change at all";
    }
}

TEST_F(SimPins, ANumberPinnedToAnotherDeviceIsRefusedOrTakenOverAndGivenBack) {
    const std::string adapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // ComPort is there to show that a change to the pins leaves another group's value alone.
    const std::string before = "[Config]\nComPort=2\n\n[Ports]\nCOM7=" + adapter + "\n";
    WriteSettings(before);
    const Completed refused = Refused({"--pin", "7"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("COM7 is already pinned to " + adapter), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("--replace-pin"), std::string::npos) << refused.output;
    // A refusal must come before the first write, so the whole text is compared here; after a
    // take-over only the values are.
    EXPECT_EQ(ReadTextFile(SettingsFile()), before);

    {
        SimProcess sim({"--steady", "--pin", "7", "--replace-pin"});
        EXPECT_EQ(Pinned(7), sim.devicePath());
        EXPECT_EQ(OpenSettings()->value("Config/ComPort").toString(), "2");
        EXPECT_EQ(sim.Terminate(), 0);
    }
    EXPECT_EQ(Pinned(7), adapter) << "the replaced pin is given back";
    EXPECT_EQ(OpenSettings()->value("Config/ComPort").toString(), "2") << "the rest of the file stays";
}

TEST_F(SimPins, APinTakenOverFromASimulatorIsGivenBackOnlyWhileItRuns) {
    const std::string link = TestDirectory() + "/replaced-pin-link";
    // A simulator started with --link is pinned by that link instead of its device path, so giving
    // back has to work for both forms.
    for (const bool byLink : {false, true}) {
        SCOPED_TRACE(byLink ? "pinned by its link" : "pinned by its device path");
        const std::vector<std::string> first =
            byLink ? std::vector<std::string>{"--steady", "--pin", "8", "--link", link}
                   : std::vector<std::string>{"--steady", "--pin", "8"};
        // Still running when the one that took its number over ends: its pin comes back.
        auto owner = std::make_unique<SimProcess>(first);
        // Read before the take-over, because from then on the setting holds the taker's path.
        const std::string ownerPin = Pinned(8);
        {
            SimProcess taker({"--steady", "--pin", "8", "--replace-pin"});
            EXPECT_EQ(Pinned(8), taker.devicePath());
            EXPECT_EQ(taker.Terminate(), 0);
        }
        EXPECT_EQ(Pinned(8), ownerPin);
        // Ended first: no pin to nothing comes back.
        SimProcess taker({"--steady", "--pin", "8", "--replace-pin"});
        // The owner ends while its number is pinned to the taker. It must compare the pin with its
        // own before clearing it, or it would remove the taker's.
        EXPECT_EQ(owner->Terminate(), 0);
        owner.reset();
        EXPECT_EQ(Pinned(8), taker.devicePath()) << "the one that ended leaves the pin it no longer holds";
        EXPECT_EQ(taker.Terminate(), 0);
        EXPECT_EQ(Pinned(8), "") << taker.Log();
        // The taker remembered the owner's pin, but the owner is gone by now: the number ends up
        // unpinned and the log names the pin that was dropped.
        EXPECT_NE(taker.Log().find("COM8 not given back to " + ownerPin), std::string::npos) << taker.Log();
    }
}

TEST_F(SimPins, TwoSimulatorsCannotShareANumber) {
    SimProcess first({"--steady", "--pin", "4"});
    // An ASSERT, because without this pin the second simulator would have nothing to refuse and
    // would keep running.
    ASSERT_EQ(Pinned(4), first.devicePath());
    const Completed second = Refused({"--steady", "--pin", "4"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("COM4 is already pinned to " + first.devicePath()), std::string::npos)
        << second.output;
    EXPECT_EQ(Pinned(4), first.devicePath()) << "the first keeps its pin";
    EXPECT_EQ(first.Terminate(), 0);
    EXPECT_EQ(Pinned(4), "");
}

TEST_F(SimPins, ASettingsFileThatCannotBeWrittenGetsNoPin) {
    // Opening a directory for writing fails even for root, whom file permissions would not stop.
    fs::create_directories(SettingsFile()); // a directory where the file should be
    const Completed run = Refused({"--steady", "--pin", "6"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(SettingsFile()), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_directory(SettingsFile()));
    // Still empty: the failed attempt left no file of its own inside either.
    EXPECT_TRUE(fs::is_empty(SettingsFile()));
}

TEST_F(SimPins, OnlyAStaleLinkIntoDevPtsIsReplaced) {
    const std::string link = TestDirectory() + "/com-link";
    const struct {
        const char* name;
        std::function<void()> make;
        bool replaced;
    } cases[] = {
        {"a stale link into /dev/pts", [&] { fs::create_symlink("/dev/pts/99999", link); }, true},
        {"a link to an unplugged adapter", [&] { fs::create_symlink("/dev/serial/by-id/usb-gone", link); }, false},
        {"a link to a device that is there", [&] { fs::create_symlink("/dev/null", link); }, false},
        {"a file", [&] { std::ofstream(link) << "mine"; }, false},
    };
    for (const auto& c : cases) {
        // Removes the link itself, never its target, which matters for the one to /dev/null.
        fs::remove(link);
        c.make();
        const auto target = fs::is_symlink(link) ? fs::read_symlink(link) : fs::path{};
        if (c.replaced) {
            SimProcess sim({"--steady", "--link", link});
            EXPECT_EQ(fs::read_symlink(link).string(), sim.devicePath()) << c.name;
            EXPECT_EQ(sim.Terminate(), 0);
            // symlink_status looks at the link itself. Following it would report "not there" for a
            // link left behind to the terminal that has just gone, and the test would pass
            // wrongly.
            EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << c.name;
        } else {
            const Completed run = Refused({"--steady", "--link", link});
            EXPECT_EQ(run.status, 1) << c.name;
            EXPECT_NE(run.output.find("left alone"), std::string::npos) << c.name << ": " << run.output;
            ASSERT_TRUE(fs::exists(fs::symlink_status(link))) << c.name;
            // For the plain file both sides are empty paths, which shows that it has not become a
            // link.
            EXPECT_EQ(fs::is_symlink(link) ? fs::read_symlink(link) : fs::path{}, target) << c.name;
        }
    }
    fs::remove(link);
}

TEST_F(SimPins, EverySignalThatEndsItCleansUpAsSigtermDoes) {
    const std::string link = TestDirectory() + "/com-signal";
    // Each of these ends a process by default, so one without a handler would leave pin and link
    // behind.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU,
                       SIGXFSZ, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
        SimProcess sim({"--steady", "--pin", "31", "--link", link});
        // Also makes sure that there is a pin to clean up before the signal is sent.
        ASSERT_EQ(Pinned(31), link) << strsignal(signal);
        sim.process().Signal(signal);
        // Status 0 is that of an ordinary end, the same as Terminate gives in the other tests.
        EXPECT_EQ(sim.process().Wait(20s), 0) << strsignal(signal);
        EXPECT_EQ(Pinned(31), "") << strsignal(signal);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << strsignal(signal);
    }
}

} // namespace
} // namespace mv61q::sim::test
