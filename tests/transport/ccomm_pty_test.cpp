// The port object on the real serial layer, with its lent timer and the system's clock, against a
// pseudo-terminal whose master side plays the module.
#include "ccomm.h"
#include "pty_pair.h"
#include "qt_serial_library.h"
#include "test_environment.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace mv61q {
namespace {

using testing::PinPort;
using testing::PtyPair;
using testing::RunEventsFor;
using testing::RunEventsUntil;
using testing::UnpinPort;

// The number stands for the pseudo-terminal only while it is pinned: SetUp ties it to the slave
// path and TearDown unties it, so the tests don't depend on real ports of the machine.
constexpr int kPort = 9;

// Each test gets a fresh pseudo-terminal and port object, and counts the two signals. SetUp pins
// the number before any open, since opening port 9 has to lead to the slave side.
class CommOnPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        PinPort(kPort, pty.SlavePath());
        comm.InitObject(&timer);
        QObject::connect(&comm, &cComm::OnComm, [this] { ++onComm; });
        QObject::connect(&comm, &cComm::PortLost, [this] { ++portLost; });
    }
    void TearDown() override { UnpinPort(kPort); }

    PtyPair pty;
    QtSerialLibrary lib;
    SteadyTickClock clock;
    QTimer timer;
    // Declared after the library, clock and timer it uses, so it is destroyed before them.
    cComm comm{lib, clock};
    int onComm = 0;
    int portLost = 0;
};

TEST_F(CommOnPtyTest, ProbeFindsThePinnedNumberAndTheFrameGoesOut) {
    std::vector<std::int32_t> list;
    const std::int32_t count = comm.GetComPortList(list);
    ASSERT_EQ(list.size(), 100u);
    // The list has 100 entries whatever is found, so the search stops at count, the end of the
    // valid part.
    EXPECT_NE(std::find(list.begin(), list.begin() + count, kPort), list.begin() + count);

    ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), cComm::Opened);
    const Bytes request = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
    comm.SendData(request);
    EXPECT_EQ(pty.Receive(request.size(), 5000), request);
    std::int32_t timeout = 0;
    EXPECT_EQ(lib.sio_GetWriteTimeouts(kPort, timeout), sio::OK);
    EXPECT_EQ(timeout, 100); // back to the open's value after the write
}

TEST_F(CommOnPtyTest, AnswerInTwoPiecesGivesOneOnComm) {
    ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), cComm::Opened);
    ASSERT_TRUE(pty.Send({0x01, 0x03, 0x02, 0x00}));
    // 60 ms is longer than one 50 ms poll but within the 100 ms gap, so both pieces belong to one
    // frame.
    QTimer::singleShot(60, [this] { pty.Send({0xFA, 0x38, 0x07}); });
    ASSERT_TRUE(RunEventsUntil([this] { return onComm > 0; }, 5000));
    // Keeps polling well past the gap, so a second OnComm would show up.
    RunEventsFor(400);
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07}));
}

TEST_F(CommOnPtyTest, AnotherProgramCannotOpenThePortInUse) {
    ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), cComm::Opened);
    // A library object of its own plays the other program; the first one still holds the port.
    QtSerialLibrary otherLib;
    cComm other(otherLib, clock);
    EXPECT_EQ(other.OpenComm(kPort, 9600, 0, 0), cComm::OpenFailed);
    EXPECT_FALSE(other.PortOpen());
}

TEST_F(CommOnPtyTest, FarSideClosingGivesPortLostOnceWithoutACpuStorm) {
    ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), cComm::Opened);
    pty.CloseMaster();
    ASSERT_TRUE(RunEventsUntil([this] { return portLost > 0; }, 5000));
    EXPECT_FALSE(comm.PortOpen());

    // Over this second of polling, a loop spinning on the dead descriptor would use far more than
    // 0.25 s of processor time.
    const double cpuBefore = testing::ProcessCpuSeconds();
    RunEventsFor(1000);
    EXPECT_LT(testing::ProcessCpuSeconds() - cpuBefore, 0.25);
    EXPECT_EQ(portLost, 1);

    // The same number is pinned to a new terminal, which shows that the object can be opened again
    // after a loss.
    PtyPair replacement;
    ASSERT_TRUE(replacement.Ok());
    PinPort(kPort, replacement.SlavePath());
    ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), cComm::Opened);
    ASSERT_TRUE(replacement.Send({0x05, 0x06}));
    ASSERT_TRUE(RunEventsUntil([this] { return onComm > 0; }, 5000));
    EXPECT_EQ(comm.GetData(), (Bytes{0x05, 0x06}));
}

} // namespace
} // namespace mv61q
