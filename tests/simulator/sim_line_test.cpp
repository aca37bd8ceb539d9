// mv61q-sim as a process on a pseudo-terminal, driven through Qt Serial Port as the tool drives a port.

#include "codec.h"
#include "global_tables.h"
#include "line_test_support.h"
#include "port_pins.h"
#include "qt_serial_library.h"
#include "settings_store.h"
#include "sim_test_util.h"
#include "test_environment.h"

#include <QSettings>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <set>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace mv61q::sim::test {
namespace {

using namespace std::chrono_literals;

// Both frames are built before main() runs, and Frame() throws on bad text, so a typo here ends
// the program before the first test. The request asks station 1 for one register at 00 28. Its
// answer is 7 bytes long: five shown in the text plus the two of the CRC. The value 00 FA is 250,
// read as 25.0.
const Bytes ReadChannel1 = Frame("01 03 00 28 00 01");
const std::string Channel1Answer = GetHEXString(Frame("01 03 02 00 FA"));

std::string Hex(const Bytes& bytes) {
    return GetHEXString(bytes);
}

// The qualified call reaches the tool's own function; without mv61q:: the name would find this
// wrapper instead. The tests below take an empty string to mean that the port number has no pin.
std::string PinnedPath(int number) {
    return mv61q::PinnedPath(number).toStdString();
}

TEST(SimLine, PinsAndLinksItsPortAnswersAndCleansUpOnSigterm) {
    const std::string link = TestDirectory() + "/com9";
    SimProcess sim({"--steady", "--pin", "9", "--link", link});
    ASSERT_TRUE(sim.devicePath().starts_with("/dev/pts/")) << sim.devicePath();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.devicePath());
    // With --link the pin holds the link's path and not the /dev/pts path behind it; without the
    // option it holds the device path itself, as the test of the orphaned simulator checks.
    EXPECT_EQ(PinnedPath(9), link);

    Master master;
    // Opening through the link shows that a master can use it like the device.
    ASSERT_TRUE(master.Open(link, 9600)) << master.error().toStdString();
    EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer);
    master.Close();

    EXPECT_EQ(sim.Terminate(), 0);
    // symlink_status looks at the link itself. A plain exists(link) would follow it, and a link
    // left behind to a terminal that has gone would pass as removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_EQ(PinnedPath(9), "");
}

TEST(SimLine, AnswersOnlyAtTheModulesSpeedAndStopBits) {
    const struct {
        const char* name;
        // Options that set up the simulated module. An empty list leaves it at its defaults, which
        // the first three cases show to be 9600 with one stop bit.
        std::vector<std::string> module;
        int baud;
        int stopBits;
        bool answers;
    } cases[] = {
        {"9600 1 at 9600 1", {}, 9600, 1, true},
        {"9600 1 at 19200 1", {}, 19200, 1, false},
        {"9600 1 at 9600 2", {}, 9600, 2, false},
        {"9600 1 at 9600 1 even parity: parity is not seen", {"--parity", "2"}, 9600, 1, true},
        {"115200 2 at 115200 2", {"--baud-code", "11", "--stop-bits", "2"}, 115200, 2, true},
        {"115200 2 at 115200 1", {"--baud-code", "11", "--stop-bits", "2"}, 115200, 1, false},
        {"43000 at 43000", {"--baud-code", "8"}, 43000, 1, true},
        {"1.5 stop bits never match", {"--stop-bits", "1"}, 9600, 2, false},
    };
    // A simulator is started for each case. The master is declared after it, so it is destroyed
    // first and the port is closed before the simulator is told to end.
    for (const auto& c : cases) {
        std::vector<std::string> options{"--steady"};
        options.insert(options.end(), c.module.begin(), c.module.end());
        SimProcess sim(options);
        Master master;
        ASSERT_TRUE(master.Open(sim.devicePath(), c.baud, c.stopBits))
            << c.name << ": " << master.error().toStdString();
        // The two branches wait differently: Transact returns as soon as the 7 bytes are there,
        // while Listen has no size to wait for and must let its 600 ms pass before silence counts
        // as proof.
        if (c.answers)
            EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer) << c.name;
        else
            EXPECT_EQ(Hex(master.Listen(ReadChannel1)), "") << c.name;
    }
}

// Station address 0 reaches the module whatever its own address, and the answer carries that own
// address, here 01. Five registers make 10 data bytes (0A), so the answer is 3 + 10 + 2 = 15
// bytes, the size the tests below wait for.
const Bytes Probe = Frame("00 03 00 00 00 05");
const std::string ProbeAnswer = GetHEXString(Frame("01 03 0A 00 00 00 00 00 00 00 00 00 00"));

// A simulator that reads late (here: stopped) finds requests written at two rates waiting together.
TEST(SimLine, JudgesEachRequestByTheRateItWasWrittenAt) {
    SimProcess sim({"--steady", "--baud-code", "11"});
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 57600));
    // The stop must come before the first Send, or the simulator could read that request before
    // the rate changes and the two would not wait together.
    sim.process().Signal(SIGSTOP);
    master.Send(Probe);
    ASSERT_TRUE(master.SetBaud(115200));
    master.Send(Probe);
    sim.process().Signal(SIGCONT);
    // The first Collect ends at 15 bytes, which is one whole answer. If both probes were answered,
    // the second answer would show up in the Collect after it, so both checks are needed.
    EXPECT_EQ(Hex(master.Collect(20s, 15)), ProbeAnswer);
    EXPECT_EQ(Hex(master.Collect(1s)), "") << "the probe written at 57600 is not answered";
}

// The scanner's way through the tool's serial layer: a probe at 57600 goes unanswered, the port is closed
// and opened again at 115200 for the next probe. A simulator that reads only then answers the second alone.
TEST(SimLine, ARequestLeftWhenThePortClosedIsNotAnsweredAfterItReopens) {
    constexpr int Port = 23;
    constexpr int EightNoneOne = 3;
    SimProcess sim({"--steady", "--baud-code", "11", "--pin", std::to_string(Port)});
    QtSerialLibrary library;
    // Opens the port and then sets rate and mode; if opening fails, the && leaves the settings
    // call out. The rate is passed as a code, so it goes through BaudToCode first.
    const auto openAt = [&](int rate) {
        return library.sio_open(Port) == sio::OK &&
               library.sio_ioctl(Port, Global::BaudToCode(rate), EightNoneOne) == sio::OK;
    };
    ASSERT_TRUE(openAt(57600));
    sim.process().Signal(SIGSTOP);
    // The 8 is the whole frame: six bytes of text and two of CRC.
    ASSERT_EQ(library.sio_write(Port, Probe.data(), static_cast<int>(Probe.size())), 8);
    std::this_thread::sleep_for(100ms); // past the reach of the drop at closing (see below)
    EXPECT_EQ(library.sio_close(Port), sio::OK);
    ASSERT_TRUE(openAt(115200));
    ASSERT_EQ(library.sio_write(Port, Probe.data(), static_cast<int>(Probe.size())), 8);
    sim.process().Signal(SIGCONT);

    Bytes received;
    // Takes whatever has come and adds it to received. It returns false on purpose: in the first
    // wait below this makes the || go on to the size check after each read, and in the second it
    // keeps the wait from ending early.
    const auto collect = [&] {
        std::uint8_t buffer[256];
        const int n = library.sio_read(Port, buffer, sizeof buffer);
        if (n > 0)
            received.insert(received.end(), buffer, buffer + n);
        return false;
    };
    // Ends once 15 bytes are in, or at its limit.
    mv61q::testing::RunEventsUntil([&] { return collect() || received.size() >= 15; }, 20000);
    // The condition stays false, so this runs to its limit and catches an answer to the older
    // probe that comes late.
    mv61q::testing::RunEventsUntil(collect, 1000);
    EXPECT_EQ(Hex(received), ProbeAnswer) << "only the probe at 115200 is answered";
    library.sio_close(Port);
}

// Qt's RTU client drops its unsent output before each request, a retry included: what it wrote before
// is not answered once the simulator gets to read both.
TEST(SimLine, WhatAMasterWroteBeforeItDroppedItsOutputIsNotAnswered) {
    // The two requests differ so that the answer tells which one was served: ReadChannel1 would
    // bring 7 bytes starting 01 03 02, the probe 15 bytes starting 01 03 0A.
    SimProcess sim({"--steady"});
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    sim.process().Signal(SIGSTOP);
    master.Send(ReadChannel1);
    // Time for the kernel to move the request on to where the simulator reads it: past the reach of the
    // drop, which clears only what is still on its way.
    std::this_thread::sleep_for(100ms);
    master.DropOutput();
    master.Send(Probe);
    sim.process().Signal(SIGCONT);
    EXPECT_EQ(Hex(master.Collect(20s, 15)), ProbeAnswer);
    EXPECT_EQ(Hex(master.Collect(1s)), "");
}

TEST(SimLine, SeveralStationsOnOnePseudoTerminal) {
    // The stations read different temperatures, so a mix-up shows: station 1 answers 00 FA = 250 =
    // 25.0, station 5 answers 01 5E = 350 = 35.0. Station 9 does not exist and must stay silent.
    SimProcess sim({"--steady", "--stations", "1,5"});
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer);
    EXPECT_EQ(Hex(master.Transact(Frame("05 03 00 28 00 01"), 7)), Hex(Frame("05 03 02 01 5E")));
    EXPECT_EQ(Hex(master.Listen(Frame("09 03 00 28 00 01"))), "");

    // Station 5 moves to 19200 at its restart; station 1 stays at 9600.
    EXPECT_EQ(Hex(master.Transact(Frame("05 06 00 1F 00 06"), 8)), Hex(Frame("05 06 00 1F 00 06")));
    // Writing 55 AA to register 00 25 restarts the module. The speed code 6 written to 00 1F just
    // before takes effect through this restart, so the order of the two writes matters.
    EXPECT_EQ(Hex(master.Transact(Frame("05 06 00 25 55 AA"), 8)), Hex(Frame("05 06 00 25 55 AA")));
    // AwaitAnswer is given a path and a rate, not this master, and opens the port for itself, so
    // the port is given up first.
    master.Close();
    // Tries again and again because station 5 may still be restarting when the first request goes
    // out.
    EXPECT_EQ(Hex(AwaitAnswer(sim.devicePath(), 19200, Frame("05 03 00 28 00 01"), 7, 20s)),
              Hex(Frame("05 03 02 01 5E")));
    EXPECT_EQ(Hex(AwaitAnswer(sim.devicePath(), 9600, ReadChannel1, 7, 20s)), Channel1Answer);
    ASSERT_TRUE(master.Open(sim.devicePath(), 19200));
    EXPECT_EQ(Hex(master.Listen(ReadChannel1)), "") << "station 1 is not at 19200";
}

TEST(SimLine, RtuFramesOverTcpOneMasterAtATime) {
    // Port 0 lets the system choose a free one, so parallel runs do not collide. The pattern wants
    // a first digit from 1 to 9, which makes sure that the chosen port is printed and not the 0.
    SimProcess sim({"--steady", "--tcp", "0", "--stations", "1,5"});
    ASSERT_TRUE(std::regex_match(sim.devicePath(), std::regex(R"(rtu\+tcp://127\.0\.0\.1:[1-9][0-9]*)")))
        << sim.devicePath();
    // Two requests go out in one write, so the simulator must find the frame border inside a
    // stream. The answers come back in the same order, 7 + 7 = 14 bytes.
    Bytes both = ReadChannel1;
    const Bytes station5 = Frame("05 03 00 28 00 01");
    both.insert(both.end(), station5.begin(), station5.end());
    for (int round = 0; round < 2; ++round) { // a new master after the first has gone
        TcpMaster master;
        ASSERT_TRUE(master.Connect(sim.devicePath())) << "round " << round;
        EXPECT_EQ(Hex(master.Transact(both, 14)), Channel1Answer + " " + Hex(Frame("05 03 02 01 5E")))
            << "round " << round;
        // Connects while the first master still holds its connection. Connecting itself succeeds;
        // the refusal shows as the simulator closing the second connection. Both masters close at
        // the end of the round, which frees the simulator for the next.
        TcpMaster second;
        ASSERT_TRUE(second.Connect(sim.devicePath()));
        EXPECT_TRUE(second.ClosedByPeer(10s)) << "one master at a time";
    }
}

TEST(SimLine, ModbusTcpFramesWithTheUnitIdAsStation) {
    SimProcess sim({"--steady", "--modbus-tcp", "0", "--stations", "1,5", "--pace"});
    ASSERT_TRUE(std::regex_match(sim.devicePath(), std::regex(R"(tcp://127\.0\.0\.1:[1-9][0-9]*)")))
        << sim.devicePath();
    TcpMaster master;
    ASSERT_TRUE(master.Connect(sim.devicePath()));
    // These frames have a header and no CRC, so the bytes are converted directly and not through
    // Frame(). The header is 00 2A (transaction, echoed in the answer), 00 00 (protocol) and a
    // length counted from the unit id: 6 in the request, 5 in the answer, hence 6 + 5 = 11 bytes
    // to wait for.
    EXPECT_EQ(Hex(master.Transact(*GetByteArrForHexString("00 2A 00 00 00 06 05 03 00 28 00 01"), 11)),
              "00 2A 00 00 00 05 05 03 02 01 5E");
}

TEST(SimLine, ControlLinesChangeTheTemperatureWhileRunning) {
    SimProcess sim({"--steady", "--control", "--time-constant", "0", "--stations", "1,5"}, true);
    // The first line names no station and reaches both modules; the second changes station 5
    // alone. The third is no command and must be refused without disturbing the others.
    ASSERT_TRUE(sim.process().Input("true 1 42.5\nstation 5 bias 1 -1\nbogus\n"));
    // The wanted frame matters: the module may still answer with its old 25.0 before the control
    // line is handled, and that answer has the right size too. 42.5 is sent as 425 = 01 A9.
    const Bytes station1 = AwaitAnswer(sim.devicePath(), 9600, ReadChannel1, 7, 20s, Frame("01 03 02 01 A9"));
    EXPECT_EQ(Hex(station1), Hex(Frame("01 03 02 01 A9"))) << "42.5";
    // Station 5 takes the common 42.5 and adds its bias of -1: 41.5, sent as 415 = 01 9F.
    const Bytes station5 =
        AwaitAnswer(sim.devicePath(), 9600, Frame("05 03 00 28 00 01"), 7, 20s, Frame("05 03 02 01 9F"));
    EXPECT_EQ(Hex(station5), Hex(Frame("05 03 02 01 9F"))) << "42.5 less 1";
    EXPECT_NE(sim.Log().find("control refused: 'bogus'"), std::string::npos) << sim.Log();
}

TEST(SimLine, AControlLineTooLongIsDroppedWholeAndTheLastOneNeedsNoLineBreak) {
    SimProcess sim({"--steady", "--control", "--time-constant", "0"}, true);
    // Over 4096 bytes, whose tail would open channel 3; then a last line without a line break.
    ASSERT_TRUE(sim.process().Input(std::string(4096, ' ') + "open 3 on\nhot 1 42.5"));
    // The end of the input stands in for the missing line break; while the pipe is open, the
    // simulator cannot know that the last line is complete.
    sim.process().CloseInput();
    // This goes before the check of channel 3: once the last line has taken effect, the long line
    // ahead of it has been dealt with as well.
    const Bytes channel1 = AwaitAnswer(sim.devicePath(), 9600, ReadChannel1, 7, 20s, Frame("01 03 02 01 A9"));
    EXPECT_EQ(Hex(channel1), Hex(Frame("01 03 02 01 A9"))) << "42.5\n" << sim.Log();
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    // Register 00 2A is channel 3, two after channel 1 at 00 28. 03 E8 is 1000, or 100.0.
    EXPECT_EQ(Hex(master.Transact(Frame("01 03 00 2A 00 01"), 7)), Hex(Frame("01 03 02 03 E8")))
        << "channel 3 still reads 100.0\n"
        << sim.Log();
    EXPECT_NE(sim.Log().find("control: a line longer than 4096 bytes dropped"), std::string::npos)
        << sim.Log();
}

TEST(SimLine, ModulesOnOneBusHaveIdsOfTheirOwn) {
    // Seed 0 draws one ID twice among 247 when each module draws alone.
    SimProcess sim({"--stations", "1-247", "--seed", "0"});
    // The IDs are collected from the log, so the test waits for the text with the seed before it
    // reads them.
    ASSERT_TRUE(mv61q::testing::RunEventsUntil(
        [&] { return sim.Log().find(", seed 0") != std::string::npos; }, 20000))
        << sim.Log();
    // Log() returns a new string at each call, and the regex iterators point into the string they
    // search, so one copy must stay alive through the loop.
    const std::string log = sim.Log();
    std::set<std::string> ids;
    const std::regex id(R"(\(ID ([0-9]+)\))");
    // The set's insert reports false for an ID it already holds, which is how a duplicate is
    // found.
    for (auto found = std::sregex_iterator(log.begin(), log.end(), id); found != std::sregex_iterator();
         ++found)
        EXPECT_TRUE(ids.insert((*found)[1]).second) << "ID " << (*found)[1] << " twice";
    // Guards the loop above: if the pattern matched nothing, there would be no duplicates to
    // report either.
    EXPECT_EQ(ids.size(), 247u) << log.substr(0, 400);
}

TEST(SimLine, NoiseAtTheWrongSpeedInsteadOfSilence) {
    SimProcess sim({"--steady", "--noise-on-mismatch", "--seed", "3"});
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 19200));
    const Bytes noise = master.Transact(ReadChannel1, 6);
    EXPECT_EQ(noise.size(), 6u);
    EXPECT_NE(Hex(noise), Channel1Answer);
}

TEST(SimLine, NewSpeedAndAddressAfterRestart) {
    SimProcess sim({"--steady", "--restart-time", "300"});
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    EXPECT_EQ(Hex(master.Transact(Frame("01 06 00 1F 00 06"), 8)), Hex(Frame("01 06 00 1F 00 06")));
    EXPECT_EQ(Hex(master.Transact(Frame("01 06 00 1E 00 03"), 8)), Hex(Frame("01 06 00 1E 00 03")));
    // Both new values are stored but not in force: the module is still reached as station 1 at
    // 9600.
    EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer) << "old settings until the restart";
    EXPECT_EQ(Hex(master.Transact(Frame("01 06 00 25 55 AA"), 8)), Hex(Frame("01 06 00 25 55 AA")));
    master.Close();

    // Rate and address must have changed together: the request goes to station 3 at 19200.
    const Bytes answer = AwaitAnswer(sim.devicePath(), 19200, Frame("03 03 00 28 00 01"), 7, 10s);
    EXPECT_EQ(Hex(answer), Hex(Frame("03 03 02 00 FA")));
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    // The new address at the old rate gets silence, so the module has really left 9600.
    EXPECT_EQ(Hex(master.Listen(Frame("03 03 00 28 00 01"))), "");
}

TEST(SimLine, CommunicationResetAtTheFactoryLineAfterPowerCycle) {
    // Code 7 is 38400, and address 20 is 14 in hex. The long window leaves time for the reset to
    // arrive at the factory line even on a slow machine.
    SimProcess sim({"--steady", "--baud-code", "7", "--address", "20", "--restart-time", "200",
                    "--reset-window", "20000"});
    const Bytes reset = Frame("00 06 01 09 A5 5A");
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    EXPECT_EQ(Hex(master.Listen(reset)), "") << "window closed: a module at 38400 hears nothing at 9600";
    master.Close();

    // The signal stands for switching the power off and on, which opens the window in which the
    // module listens at 9600.
    sim.process().Signal(SIGUSR1);
    // The reset is sent to address 0, but its echo carries 14, the address from before the reset.
    EXPECT_EQ(Hex(AwaitAnswer(sim.devicePath(), 9600, reset, 8, 10s)), Hex(Frame("14 06 01 09 A5 5A")));
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    // Reads the two registers from 00 1E in one request: address 1 and speed code 5, which is the
    // 9600 this very answer comes at.
    EXPECT_EQ(Hex(master.Transact(Frame("01 03 00 1E 00 02"), 9)), Hex(Frame("01 03 04 00 01 00 05")));
}

TEST(SimLine, MastersComeAndGoWithoutTheSimulatorSpinning) {
    SimProcess sim({"--steady"});
    Master master;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
        EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer) << "round " << round;
        master.Close();
    }
    // With no master the pseudo-terminal reports a hang-up at every poll; a simulator that polls it in a
    // loop burns a whole core. Allow a tenth of that.
    const auto before = CpuTime(sim.process().pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LT((CpuTime(sim.process().pid()) - before).count(), 100);
    // Sparing the processor must not mean missing the next master, so the port is opened once more
    // after the pause.
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer) << "served again";
}

TEST(SimLine, DropsEveryNthAnswer) {
    SimProcess sim({"--steady", "--drop-every", "2"});
    Master master;
    ASSERT_TRUE(master.Open(sim.devicePath(), 9600));
    // With 2 as the count, the first answer comes, the second is dropped and the third comes
    // again.
    EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer);
    EXPECT_EQ(Hex(master.Listen(ReadChannel1)), "");
    EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer);
}

// A pseudo-terminal number is given again at once, while the program that had the last one of that
// number may still hold its lock (a test that pulled its module, before it noticed): the simulator
// passes over the numbers a running program's lock names, so that a master can open what it offers.
TEST(SimLine, PassesOverPseudoTerminalsThatARunningProgramsLockNames) {
    const std::filesystem::path folder = "/var/lock";
    if (access(folder.c_str(), W_OK) != 0)
        GTEST_SKIP() << "cannot write lock files in " << folder;
    // Removes the lock files however the test ends, a failed ASSERT included, since that returns
    // from the function. Declared before the simulator, it is destroyed after it, so the locks
    // stay in place while the simulator runs.
    struct Locks {
        std::vector<std::filesystem::path> files;
        ~Locks() {
            for (const auto& file : files)
                std::filesystem::remove(file);
        }
    } locks;
    std::set<int> locked; // the next free numbers, as the lock of this (running) test process
    for (int number = 0; locked.size() < 3 && number < 4096; ++number) {
        const std::filesystem::path lock = folder / ("LCK..pts_" + std::to_string(number));
        // Passes over terminals in use and locks that exist already, so the test neither
        // overwrites nor later removes another program's lock file.
        if (std::filesystem::exists("/dev/pts/" + std::to_string(number)) || std::filesystem::exists(lock))
            continue;
        // The lock holds the process number padded to ten characters, 1234 becoming six spaces and
        // 1234, then a line with the program's name. The stream is a temporary, so the file is
        // written and closed at the end of this statement, before the simulator looks for it.
        std::ofstream(lock) << std::setw(10) << getpid() << "\nsim_line_test\n";
        locks.files.push_back(lock);
        locked.insert(number);
    }
    SimProcess sim({"--steady"});
    const std::string device = sim.devicePath();
    ASSERT_TRUE(device.starts_with("/dev/pts/")) << device;
    // "/dev/pts/" has 9 characters, so "/dev/pts/7" gives 7. The ASSERT above keeps a path of
    // another form from reaching stoi, which would throw.
    EXPECT_FALSE(locked.contains(std::stoi(device.substr(9)))) << device << " is locked by a running program";
    Master master;
    ASSERT_TRUE(master.Open(device, 9600));
    EXPECT_EQ(Hex(master.Transact(ReadChannel1, 7)), Channel1Answer);
}

// An existing serial device, here the slave of a pseudo-terminal pair that the test holds.
TEST(SimLine, ServesAnExistingSerialDeviceAtTheModulesSettings) {
    // The test keeps this master side and plays the bus through it. O_NOCTTY keeps the terminal
    // from becoming the controlling one of the test process.
    const int line = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    // The slave side can be opened by the simulator after grantpt and unlockpt, in this order.
    ASSERT_EQ(grantpt(line), 0);
    ASSERT_EQ(unlockpt(line), 0);
    // Copied into a string because ptsname returns a buffer that a later call may overwrite.
    const std::string device = ptsname(line);
    {
        // The inner block ends the simulator before line is closed, so its device does not hang up
        // under it.
        SimProcess sim(
            {"--steady", "--device", device, "--baud-code", "6", "--parity", "2", "--stop-bits", "2"});
        EXPECT_EQ(sim.devicePath(), device);
        termios settings{};
        // Asked of the master side, Linux reports the settings of the slave, which are those the
        // simulator has made.
        ASSERT_EQ(tcgetattr(line, &settings), 0);
        // A pseudo-terminal keeps no parity bits (it forces 8 bits without parity), so only these show.
        EXPECT_EQ(cfgetospeed(&settings), B19200);
        EXPECT_TRUE(settings.c_cflag & CSTOPB);

        ASSERT_EQ(write(line, ReadChannel1.data(), ReadChannel1.size()),
                  static_cast<ssize_t>(ReadChannel1.size()));
        Bytes answer;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The answer may come in pieces, so reads go on until 7 bytes are in. Polling for 100 ms
        // at a time lets the loop see its deadline when nothing comes.
        while (answer.size() < 7 && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t buffer[64];
            pollfd p{line, POLLIN, 0};
            // poll also returns for a hang-up, which brings nothing to read, so POLLIN is checked
            // by itself.
            if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(line, buffer, sizeof buffer);
                if (n > 0)
                    answer.insert(answer.end(), buffer, buffer + n);
            }
        }
        EXPECT_EQ(Hex(answer), Channel1Answer);
    }
    close(line);
}

TEST(SimLine, EndsCleanlyWhenItsParentEnds) {
    // A shell starts the simulator, prints its device path once it is there, and ends when told to.
    const std::string out = TestDirectory() + "/orphan.out";
    const std::string go = TestDirectory() + "/orphan.go";
    // What follows the script text becomes $0, $1 and $2: the simulator, its output file and the
    // file that lets the shell end. Passed this way, the paths need no quoting inside the script.
    // The & makes the simulator a child of the shell, so it is the shell's end that orphans it.
    ChildProcess shell({"/bin/sh", "-c",
                        "\"$0\" --exit-with-parent --steady --pin 12 >\"$1\" 2>/dev/null & "
                        "while [ ! -s \"$1\" ]; do sleep 0.05; done; cat \"$1\"; "
                        "while [ ! -e \"$2\" ]; do sleep 0.05; done",
                        MV61Q_SIM_EXECUTABLE, out, go},
                       TestDirectory() + "/orphan.err");
    const auto device = shell.ReadLine(60s);
    ASSERT_TRUE(device && device->starts_with("/dev/pts/"));
    EXPECT_EQ(PinnedPath(12), *device);

    // The script tests whether this file exists, so creating it is the signal; the content does
    // not matter.
    std::ofstream{go}.put('\n');
    EXPECT_EQ(shell.Wait(10s), 0);
    // The simulator notices the loss of its parent some time after the shell has been waited for,
    // so the pin is looked up repeatedly until it is gone or 10 s have passed.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!PinnedPath(12).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(PinnedPath(12), "") << "the orphaned simulator should have ended and removed its pin";
}

TEST(SimLine, RefusesBadCommandLinesAndDocumentsItself) {
    // Three exit codes are told apart: 2 for a command line it refuses, 0 for the help text, and 1
    // when the command line is fine but the device does not exist. The two failures must also name
    // what was wrong, the option or the path.
    const Completed bad = RunToEnd({MV61Q_SIM_EXECUTABLE, "--baud-code", "1"}, 10s);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--baud-code"), std::string::npos) << bad.output;
    const Completed help = RunToEnd({MV61Q_SIM_EXECUTABLE, "--help"}, 10s);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: mv61q-sim"), std::string::npos);
    const Completed missing = RunToEnd({MV61Q_SIM_EXECUTABLE, "--device", TestDirectory() + "/none"}, 10s);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("none"), std::string::npos) << missing.output;
}

} // namespace
} // namespace mv61q::sim::test
