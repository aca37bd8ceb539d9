// The port object on the scripted fake library: result codes, line-mode words, the exact library
// calls, write timeouts, frame end by silence, the accumulator and the loss of a device.
#include "ccomm.h"
#include "fake_serial_library.h"
#include "test_environment.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace mv61q {
namespace {

using testing::FakeSerialLibrary;
using testing::FakeTickClock;
using Calls = std::vector<std::string>;

// Time stands still unless a test advances the fake clock, and most tests call Poll themselves
// instead of running the event loop. Silences are therefore exact and independent of the machine's
// speed. The timer is real, but it fires only while events are processed.
class CommTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm.InitObject(&timer);
        QObject::connect(&comm, &cComm::OnComm, [this] { ++onComm; });
        QObject::connect(&comm, &cComm::PortLost, [this] { ++portLost; });
    }

    // Opens port 1 at 9600 8N1 and forgets the calls that took.
    void OpenPort1() {
        ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
        lib.ClearLog();
    }

    // One poll tick, 50 ms after the last, with bytes the library has received meanwhile.
    void Tick(const Bytes& arrived = {}) {
        // The clock moves before the poll, so arriving bytes are stamped with the new time and the
        // silence counts from this tick.
        clock.Advance(50);
        if (!arrived.empty())
            lib.QueueRead(comm.PortNo(), arrived);
        comm.Poll();
    }

    FakeSerialLibrary lib;
    FakeTickClock clock;
    QTimer timer;
    // Must stay below the library, clock and timer: members are destroyed in reverse order, and
    // the destructor of the port object still stops the timer and closes the port through the
    // library.
    cComm comm{lib, clock};
    int onComm = 0;
    int portLost = 0;
};

// The full call sequence of a successful open, in order. The write timeout comes last because it
// is worked out from the rate that sio_getbaud reports. OpenStepFailsTest cuts this same list
// short, so a change of order here affects both suites.
Calls OpenCalls(int port, int baudCode, int mode, int timeout) {
    const auto p = std::to_string(port);
    return {"sio_open(" + p + ")",
            "sio_ioctl(" + p + "," + std::to_string(baudCode) + "," + std::to_string(mode) + ")",
            "sio_flowctrl(" + p + ",0)",
            "sio_DTR(" + p + ",1)",
            "sio_RTS(" + p + ",1)",
            "sio_getbaud(" + p + ")",
            "sio_SetWriteTimeouts(" + p + "," + std::to_string(timeout) + ")"};
}

// One open attempt and what it must lead to. The stopBit and parity fields are the arguments of
// OpenComm, not library codes: stopBit 1 means two stop bits (code 4), parity 1 odd (code 8) and
// parity 2 even (code 24).
struct OpenCase {
    const char* name;
    std::int32_t baud, stopBit, parity;
    std::int32_t result;
    Calls calls;
};

class OpenCommTest : public CommTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenCommTest, ResultAndLibraryCalls) {
    const OpenCase& c = GetParam();
    lib.openable = {2};
    EXPECT_EQ(comm.OpenComm(2, c.baud, c.stopBit, c.parity), c.result);
    // For a rate without a code the expected list is empty: the rate is checked before the library
    // is touched. The port number is taken over even then, as the last check shows.
    EXPECT_EQ(lib.calls, c.calls);
    EXPECT_EQ(comm.PortOpen(), c.result == cComm::Opened);
    EXPECT_EQ(timer.isActive(), c.result == cComm::Opened);
    EXPECT_EQ(comm.PortNo(), 2);
}

// The mode word is the sum of the data, stop and parity codes. Odd2Stop gives 3 + 4 + 8 = 15,
// Even1Stop gives 3 + 0 + 24 = 27, and plain 8N1 is 3. The parity argument does not follow the
// order of the parity table, where Even comes before Odd.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenCommTest,
    ::testing::Values(OpenCase{"At9600None1Stop", 9600, 0, 0, cComm::Opened, OpenCalls(2, 12, 3, 100)},
                      OpenCase{"Odd2Stop", 19200, 1, 1, cComm::Opened, OpenCalls(2, 13, 15, 100)},
                      OpenCase{"Even1Stop", 19200, 0, 2, cComm::Opened, OpenCalls(2, 13, 27, 100)},
                      OpenCase{"FastestRate", 921600, 0, 0, cComm::Opened, OpenCalls(2, 19, 3, 100)},
                      OpenCase{"RateWithoutCode43000", 43000, 0, 0, cComm::NoBaudCode, {}},
                      OpenCase{"RateWithoutCode56000", 56000, 1, 2, cComm::NoBaudCode, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the name of the library call that fails. Reading the rate and setting the write
// timeout are not among the steps tried here.
class OpenStepFailsTest : public CommTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(OpenStepFailsTest, ClosesAgainAndLeavesThePollOff) {
    const std::string& failing = GetParam();
    lib.openable = {2};
    lib.results[failing] = sio::IoError;
    timer.start(); // left running by an earlier close; an open attempt switches it off
    EXPECT_EQ(comm.OpenComm(2, 9600, 0, 0), cComm::OpenFailed);

    // Expects the normal sequence up to and including the failing call, then a close. With
    // sio_flowctrl failing that is open, ioctl, flowctrl, close. Even a failed sio_open is
    // followed by a close.
    Calls expected;
    for (const std::string& call : OpenCalls(2, 12, 3, 100)) {
        expected.push_back(call);
        // The added parenthesis makes this a match of the whole function name at the start of the
        // logged call.
        if (call.rfind(failing + "(", 0) == 0)
            break;
    }
    expected.push_back("sio_close(2)");
    EXPECT_EQ(lib.calls, expected);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(lib.PortState(2).open);
}

INSTANTIATE_TEST_SUITE_P(Steps, OpenStepFailsTest,
                         ::testing::Values("sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_RTS"));

// InitObject takes over the interval and the running state of whatever timer it is lent. The
// second timer starts at 999 ms and running, so both changes are visible.
TEST_F(CommTest, InitObjectSetsFiftyMsAndSwitchesTheTimerOff) {
    QTimer other;
    other.setInterval(999);
    other.start();
    comm.InitObject(&other);
    EXPECT_EQ(other.interval(), 50);
    EXPECT_FALSE(other.isActive());
    EXPECT_EQ(timer.interval(), 50);
}

// The new arguments must leave no trace: port 1 and rate code 12 stay, although port 3 at 19200
// was asked for.
TEST_F(CommTest, OpenWhileOpenReturnsTwoAndCallsNothing) {
    OpenPort1();
    EXPECT_EQ(comm.OpenComm(3, 19200, 1, 1), cComm::AlreadyOpen);
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_EQ(comm.PortNo(), 1);
    EXPECT_EQ(comm.LineBaud(), 12);
}

// The arguments are stored before the rate is refused, so the object then reports port 5, rate
// code -1, stop code 4 and parity code 24. The timer is tried both stopped and running, since this
// refusal comes before the step that switches it off.
TEST_F(CommTest, NoBaudCodeKeepsTheNewValuesAndTheTimerAsItWas) {
    for (bool running : {false, true}) {
        running ? timer.start() : timer.stop();
        EXPECT_EQ(comm.OpenComm(5, 43000, 1, 2), cComm::NoBaudCode);
        EXPECT_EQ(timer.isActive(), running);
        EXPECT_FALSE(comm.PortOpen());
        EXPECT_EQ(comm.PortNo(), 5);
        EXPECT_EQ(comm.LineBaud(), -1);
        EXPECT_EQ(comm.LineStopBits(), 4);
        EXPECT_EQ(comm.LineParity(), 24);
    }
    EXPECT_TRUE(lib.calls.empty());
}

// The first open leaves stop code 4 and parity code 8. Stop bit 2 and parity 3 have no meaning to
// OpenComm, so these codes survive and the second open still sends 3 + 4 + 8 = 15.
TEST_F(CommTest, UnknownStopBitOrParityKeepsTheEarlierCode) {
    ASSERT_EQ(comm.OpenComm(1, 9600, 1, 1), cComm::Opened);
    comm.CloseComm();
    lib.ClearLog();
    ASSERT_EQ(comm.OpenComm(1, 9600, 2, 3), cComm::Opened);
    EXPECT_EQ(comm.LineStopBits(), 4);
    EXPECT_EQ(comm.LineParity(), 8);
    EXPECT_EQ(comm.LineDataBits(), 3);
    EXPECT_EQ(lib.calls[1], "sio_ioctl(1,12,15)");
}

// The second close reaches the library too, although the port is already closed. The poll has to
// go on running so that a frame still arriving at the close can be announced.
TEST_F(CommTest, CloseAlwaysCallsTheLibraryAndLeavesThePollRunning) {
    OpenPort1();
    comm.CloseComm();
    comm.CloseComm();
    EXPECT_EQ(lib.calls, (Calls{"sio_close(1)", "sio_close(1)"}));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_TRUE(timer.isActive());
}

// The open's write timeout: three bit times rounded half to even, at least 1 ms a bit, at least 100 ms.
// A rate of 0 or less counts as the slowest rate of the table instead of dividing by zero.
TEST_F(CommTest, OpenWriteTimeoutByReportedRate) {
    // The bit time is rounded first and then tripled: at rate 16 it is 62.5 ms, which becomes 62,
    // giving 186 rather than 188. At 2000 the half millisecond rounds to 0 and is raised to 1, and
    // the result of 3 is raised to 100. Rate 0 counts as 50: 3 times 20 is 60, so 100.
    const std::vector<std::pair<int, int>> cases = {{9600, 100}, {50, 100}, {921600, 100}, {2000, 100},
                                                    {16, 186},   {8, 375},  {7, 429},      {1, 3000},
                                                    {0, 100},    {-4, 100}};
    for (const auto& [rate, timeout] : cases) {
        lib.reportedBaud = rate;
        ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
        EXPECT_EQ(lib.calls.back(), "sio_SetWriteTimeouts(1," + std::to_string(timeout) + ")") << rate;
        comm.CloseComm();
        lib.ClearLog();
    }
}

// SendData: 512 bit times (at least 512 ms) while writing, the former timeout afterwards, then OnSend.
TEST_F(CommTest, SendDataWriteTimeoutByReportedRate) {
    OpenPort1();
    const Bytes frame = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
    std::vector<Bytes> sent;
    QObject::connect(&comm, &cComm::OnSend, [&](const Bytes& bytes) {
        // The new frame is not in sent yet, so the library's log is one ahead exactly when the
        // write has already happened.
        EXPECT_EQ(lib.writes.size(), sent.size() + 1) << "OnSend comes after the write";
        sent.push_back(bytes);
    });
    // Here the product is rounded, not the single bit: 512000 / 600 is 853.3, so 853, while
    // rounding the bit time first would give 1024. From 1000 upwards the lower limit of 512
    // applies. Rates 0 and -1 count as 50, giving 10240.
    const std::vector<std::pair<int, int>> cases = {{9600, 512}, {1000, 512}, {921600, 512}, {600, 853},
                                                    {300, 1707}, {150, 3413}, {134, 3821},   {110, 4655},
                                                    {75, 6827},  {50, 10240}, {0, 10240},    {-1, 10240}};
    for (const auto& [rate, timeout] : cases) {
        lib.reportedBaud = rate;
        lib.ClearLog();
        sent.clear();
        comm.SendData(frame);
        EXPECT_EQ(lib.calls, (Calls{"sio_GetWriteTimeouts(1)", "sio_getbaud(1)",
                                    "sio_SetWriteTimeouts(1," + std::to_string(timeout) + ")",
                                    "sio_write(1,8)", "sio_SetWriteTimeouts(1,100)"}))
            << rate;
        ASSERT_EQ(lib.writes.size(), 1u);
        EXPECT_EQ(lib.writes[0].bytes, frame);
        EXPECT_EQ(lib.writes[0].timeoutMs, timeout);
        EXPECT_EQ(lib.PortState(1).writeTimeoutMs, 100);
        EXPECT_EQ(sent, std::vector<Bytes>{frame});
    }
}

// OnSend tells that a write was attempted, not that it succeeded. A listener can't take it as
// proof that the bytes went out.
TEST_F(CommTest, SendDataRaisesOnSendEvenWhenTheWriteFails) {
    OpenPort1();
    lib.results["sio_write"] = sio::IoError;
    int onSend = 0;
    QObject::connect(&comm, &cComm::OnSend, [&] { ++onSend; });
    comm.SendData({0x01});
    EXPECT_EQ(onSend, 1);
}

// A timeout that could not be read is not "restored" as a made-up value.
TEST_F(CommTest, SendDataRestoresOnlyATimeoutItRead) {
    OpenPort1();
    lib.results["sio_GetWriteTimeouts"] = sio::IoError;
    comm.SendData({0x01, 0x02});
    EXPECT_EQ(lib.calls, (Calls{"sio_GetWriteTimeouts(1)", "sio_getbaud(1)", "sio_SetWriteTimeouts(1,512)",
                                "sio_write(1,2)"}));
}

// Each arriving piece restarts the silence, so the gap counts from the second piece. The end is
// announced once; further idle ticks after GetData has emptied the accumulator raise nothing.
TEST_F(CommTest, SevenBytesInTwoPiecesGiveOneOnCommAfterTheSilence) {
    OpenPort1();
    int second = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] { ++second; }); // every listener hears it
    Tick({0x01, 0x03, 0x02, 0x00});
    Tick({0xFA, 0x38, 0x07}); // 60 ms after the first piece: seen one tick later
    Tick();                   // 50 ms of silence
    Tick();                   // 100 ms: not yet more than the gap
    EXPECT_EQ(onComm, 0);
    Tick(); // 150 ms
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(comm.DataLen(), 7);
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07}));
    EXPECT_EQ(comm.DataLen(), 0);
    Tick();
    Tick();
    EXPECT_EQ(onComm, 1);
}

// The comparison is strict: 100 ms of silence keeps the frame open and 101 ms ends it. A long
// pause of 5000 ms still gives one event.
TEST_F(CommTest, FrameEndsOnlyAfterMoreThanTheGap) {
    OpenPort1();
    const std::vector<std::pair<int, int>> cases = {{99, 0}, {100, 0}, {101, 1}, {5000, 1}};
    for (const auto& [silence, events] : cases) {
        onComm = 0;
        Tick({0x55});
        clock.Advance(silence);
        comm.Poll();
        EXPECT_EQ(onComm, events) << silence;
        clock.Advance(200);
        comm.Poll(); // let any open frame end before the next case
    }
}

// The tick counter wraps (at the sign bit of the signed tick and at the top of 32 bits): the silence
// is still measured right.
TEST_F(CommTest, SilenceIsMeasuredAcrossTheWrapOfTheTick) {
    OpenPort1();
    // The first start is 20 ms below the largest signed value, so the next tick turns the counter
    // negative. The second is -21, so the next tick carries it through zero to 29. The signed
    // readings jump or change sign, but the elapsed time must still come out as 50, 100 and 150
    // ms.
    for (std::int64_t start : {std::int64_t{INT32_MAX} - 20, std::int64_t{-1} - 20}) {
        clock.now = static_cast<std::int32_t>(start);
        onComm = 0;
        lib.QueueRead(1, {0x01});
        comm.Poll();
        Tick();
        Tick();
        EXPECT_EQ(onComm, 0) << start;
        Tick();
        EXPECT_EQ(onComm, 1) << start;
    }
}

// The end of a frame does not clear the accumulator; GetData does. A listener that skips an OnComm
// gets both frames as one run of bytes at the next GetData, with no mark where the second begins.
TEST_F(CommTest, TwoFramesNotTakenAreJoined) {
    OpenPort1();
    Tick({0x01, 0x02, 0x03});
    for (int i = 0; i < 3; ++i)
        Tick();
    ASSERT_EQ(onComm, 1);
    Tick({0x04, 0x05}); // 200 ms after the first frame
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(onComm, 2);
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x02, 0x03, 0x04, 0x05}));
}

// GetData does not return an empty array when nothing is pending: it gives one byte, the first in
// the buffer, which is 0x00 before any reception. A caller must look at DataLen to tell this from
// a real one-byte frame.
TEST_F(CommTest, GetDataWithNothingPendingGivesTheFirstByteOfTheLastFrame) {
    EXPECT_EQ(comm.GetData(), Bytes{0x00}); // nothing ever received
    OpenPort1();
    Tick({0x11, 0x22, 0x33});
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(comm.GetData(), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(comm.GetData(), Bytes{0x11});
    EXPECT_EQ(comm.DataLen(), 0);
}

// More than the accumulator holds without a GetData: what came first is kept, the rest dropped.
TEST_F(CommTest, FullAccumulatorDropsTheBytesBeyondIt) {
    OpenPort1();
    Bytes all;
    for (int chunk = 0; chunk < 21; ++chunk) { // 21 full reads: 21,504 bytes
        Bytes bytes(cComm::RxChunkSize);
        // The pattern runs on across the chunks: the second one starts at 1024 % 251 = 20. Chunks
        // therefore differ, and a lost or misplaced one would show in the comparison.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>((all.size() + i) % 251);
        all.insert(all.end(), bytes.begin(), bytes.end());
        Tick(bytes);
    }
    // Once full, the length stays at the limit, and the frame still ends normally. After GetData
    // has emptied the accumulator, new bytes are stored from the start again.
    EXPECT_EQ(comm.DataLen(), cComm::RxBufferSize);
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), Bytes(all.begin(), all.begin() + cComm::RxBufferSize));
    Tick({0xAB});
    EXPECT_EQ(comm.DataLen(), 1);
    EXPECT_EQ(comm.GetData(), Bytes{0xAB});
}

// An empty read and an ordinary read error are treated alike: no bytes, no frame and no closing.
// Only the separate result PortLost counts as the loss of the device.
TEST_F(CommTest, ReadResultsOfNothingChangeNothing) {
    OpenPort1();
    lib.QueueReadResult(1, 0);
    lib.QueueReadResult(1, sio::IoError);
    Tick();
    Tick();
    EXPECT_EQ(comm.DataLen(), 0);
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(onComm, 0);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(portLost, 0);
}

// Poll goes on measuring the silence on a closed port, so the two bytes received before the close
// are neither dropped nor left unannounced.
TEST_F(CommTest, CloseWhileAFrameArrivesStillAnnouncesIt) {
    OpenPort1();
    Tick({0x01, 0x03});
    comm.CloseComm();
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x03}));
}

// The device goes away while open: PortOpen falls, PortLost comes once, a frame that was arriving is
// still announced, and the port opens again afterwards.
TEST_F(CommTest, LostDeviceClosesThePortAndTellsOnce) {
    // The loss and the frame end are separate events: PortLost comes on the very tick that reads
    // the result, OnComm later when the silence has passed.
    OpenPort1();
    Tick({0x01, 0x03, 0x02});
    lib.QueueReadResult(1, sio::PortLost);
    Tick();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(portLost, 1);
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(portLost, 1);
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x03, 0x02}));
    lib.ClearLog();
    EXPECT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
    EXPECT_TRUE(comm.PortOpen());
}

// The old content of the list is replaced by 100 entries: the numbers found, moved to the front,
// then zeros. Ports 1 and 3 give 1, 3, 0 and so on, with 2 returned. Each number is closed even
// when its open failed.
TEST_F(CommTest, PortProbeListsTheNumbersThatOpenAndClosesEveryNumber) {
    lib.openable = {1, 3};
    std::vector<std::int32_t> list = {42};
    EXPECT_EQ(comm.GetComPortList(list), 2);
    std::vector<std::int32_t> expected(100, 0);
    expected[0] = 1;
    expected[1] = 3;
    EXPECT_EQ(list, expected);
    Calls calls{"RememberPortNumbers()"}; // the numbers stand for what the list shows
    for (int n = 1; n <= 100; ++n) {
        calls.push_back("sio_open(" + std::to_string(n) + ")");
        calls.push_back("sio_close(" + std::to_string(n) + ")");
    }
    EXPECT_EQ(lib.calls, calls);
    EXPECT_FALSE(lib.PortState(1).open);
    EXPECT_FALSE(lib.PortState(3).open);
}

// Here the event loop runs and the test makes no call to Poll. Three reads show that the timer
// fires repeatedly. The fake clock is not advanced, so the byte stays pending.
TEST_F(CommTest, TheLentTimerDrivesThePoll) {
    OpenPort1();
    lib.QueueRead(1, {0x01});
    EXPECT_TRUE(testing::RunEventsUntil([&] { return lib.readCalls >= 3; }, 10000));
    EXPECT_EQ(comm.DataLen(), 1);
}

// The inner block ends the port object while the library and timer still exist, so what its
// destructor did to them can be checked.
TEST(CommLifetime, DestructionStopsTheTimerAndClosesThePort) {
    FakeSerialLibrary lib;
    FakeTickClock clock;
    QTimer timer;
    {
        cComm comm(lib, clock);
        comm.InitObject(&timer);
        ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
        ASSERT_TRUE(timer.isActive());
    }
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(lib.calls.back(), "sio_close(1)");
    EXPECT_FALSE(lib.PortState(1).open);
}

// The timer is lent, not owned, so it may go first. Closing and opening afterwards must work
// without touching the destroyed timer; the port is then simply not polled by it.
TEST(CommLifetime, TimerDestroyedFirstIsForgotten) {
    FakeSerialLibrary lib;
    FakeTickClock clock;
    cComm comm(lib, clock);
    auto timer = std::make_unique<QTimer>();
    comm.InitObject(timer.get());
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
    timer.reset();
    comm.CloseComm();
    EXPECT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
}

} // namespace
} // namespace mv61q
