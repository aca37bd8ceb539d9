// The serial library layer over Qt Serial Port, on real pseudo-terminals reached through port pins.
#include "pty_pair.h"
#include "qt_serial_library.h"
#include "serial_devices.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <termios.h>

namespace mv61q {
namespace {

using testing::PinPort;
using testing::PtyPair;
using testing::RunEventsFor;
using testing::RunEventsUntil;
using testing::UnpinPort;

constexpr int kPort = 7;

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        PinPort(kPort, pty.SlavePath());
    }
    void TearDown() override { UnpinPort(kPort); }

    // Everything the layer delivers within timeoutMs, until `count` bytes have come.
    Bytes ReadFromLayer(std::size_t count, int timeoutMs) {
        Bytes got;
        RunEventsUntil(
            [&] {
                std::uint8_t chunk[1024];
                const int n = lib.sio_read(kPort, chunk, sizeof chunk);
                if (n > 0)
                    got.insert(got.end(), chunk, chunk + n);
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }

    PtyPair pty;
    QtSerialLibrary lib;
};

TEST_F(LayerTest, OpensAPinnedNumberAndCarriesBytesBothWays) {
    ASSERT_EQ(lib.sio_open(kPort), sio::OK);
    EXPECT_EQ(lib.sio_ioctl(kPort, 12, 3), sio::OK);
    EXPECT_EQ(lib.sio_flowctrl(kPort, 0), sio::OK);
    // A pseudo-terminal has no modem lines: setting them is accepted as done.
    EXPECT_EQ(lib.sio_DTR(kPort, 1), sio::OK);
    EXPECT_EQ(lib.sio_RTS(kPort, 1), sio::OK);
    EXPECT_EQ(lib.sio_getbaud(kPort), 9600);

    const Bytes request = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
    EXPECT_EQ(lib.sio_write(kPort, request.data(), static_cast<int>(request.size())), 8);
    EXPECT_EQ(pty.Receive(request.size(), 5000), request);

    std::uint8_t chunk[16];
    EXPECT_EQ(lib.sio_read(kPort, chunk, sizeof chunk), 0); // nothing pending: at once, 0
    const Bytes answer = {0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
    ASSERT_TRUE(pty.Send(answer));
    EXPECT_EQ(ReadFromLayer(answer.size(), 5000), answer);
    EXPECT_EQ(lib.sio_close(kPort), sio::OK);
}

struct LineCase {
    int baud, mode;
    int result;
    int rate;       // reported afterwards
    tcflag_t cflag; // stop-bit and odd-parity bits expected on the device
    tcflag_t mask;  // of those, the ones that mean something here (no parity: PARODD does not)
};

// A pseudo-terminal keeps 8 data bits and, on newer kernels, drops the parity enable bit whatever is
// asked; the stop bits and the odd-parity bit do reach it.
TEST_F(LayerTest, LineSettingsReachTheDevice) {
    ASSERT_EQ(lib.sio_open(kPort), sio::OK);
    const std::vector<LineCase> cases = {
        {12, 3, sio::OK, 9600, 0, CSTOPB},
        {13, 15, sio::OK, 19200, PARODD | CSTOPB, PARODD | CSTOPB},
        {13, 27, sio::OK, 19200, 0, PARODD | CSTOPB},
        {19, 7, sio::OK, 921600, CSTOPB, CSTOPB},
        {11, 11, sio::OK, 7200, PARODD, PARODD | CSTOPB}, // a rate without a system constant
        {8, 3, sio::OK, 1800, 0, CSTOPB},
        {20, 3, sio::BadParam, 1800, 0, 0},
        {-1, 3, sio::BadParam, 1800, 0, 0},
        {12, 0x10 | 3, sio::BadParam, 1800, 0, 0},
        {12, 0x40 | 3, sio::BadParam, 1800, 0, 0},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(lib.sio_ioctl(kPort, c.baud, c.mode), c.result) << c.baud << "/" << c.mode;
        EXPECT_EQ(lib.sio_getbaud(kPort), c.rate);
        if (c.result != sio::OK)
            continue;
        termios line{};
        ASSERT_EQ(::tcgetattr(pty.MasterFd(), &line), 0);
        EXPECT_EQ(line.c_cflag & c.mask, c.cflag) << c.baud << "/" << c.mode;
    }
    const std::vector<std::pair<int, int>> flows = {
        {0, sio::OK}, {0x03, sio::OK}, {0x0C, sio::OK}, {0x0F, sio::BadParam}, {0x10, sio::BadParam}};
    for (const auto& [mode, result] : flows)
        EXPECT_EQ(lib.sio_flowctrl(kPort, mode), result) << mode;
}

TEST_F(LayerTest, EveryOperationOnAPortNotOpenFails) {
    std::uint8_t byte = 0;
    std::int32_t timeout = 0;
    for (int round = 0; round < 2; ++round) { // never opened, then opened and closed
        EXPECT_EQ(lib.sio_ioctl(kPort, 12, 3), sio::BadPort);
        EXPECT_EQ(lib.sio_flowctrl(kPort, 0), sio::BadPort);
        EXPECT_EQ(lib.sio_DTR(kPort, 1), sio::BadPort);
        EXPECT_EQ(lib.sio_RTS(kPort, 1), sio::BadPort);
        EXPECT_LE(lib.sio_getbaud(kPort), 0);
        EXPECT_EQ(lib.sio_read(kPort, &byte, 1), sio::BadPort);
        EXPECT_EQ(lib.sio_write(kPort, &byte, 1), sio::BadPort);
        EXPECT_EQ(lib.sio_GetWriteTimeouts(kPort, timeout), sio::BadPort);
        EXPECT_EQ(lib.sio_SetWriteTimeouts(kPort, 100), sio::BadPort);
        EXPECT_EQ(lib.sio_close(kPort), sio::BadPort);
        ASSERT_EQ(lib.sio_open(kPort), sio::OK);
        ASSERT_EQ(lib.sio_close(kPort), sio::OK);
    }
    EXPECT_NE(lib.sio_open(0), sio::OK);
    EXPECT_NE(lib.sio_open(-3), sio::OK);
}

TEST_F(LayerTest, APortInUseDoesNotOpen) {
    QtSerialLibrary other;
    ASSERT_EQ(lib.sio_open(kPort), sio::OK);
    EXPECT_NE(lib.sio_open(kPort), sio::OK);   // twice here
    EXPECT_NE(other.sio_open(kPort), sio::OK); // by someone else
    ASSERT_EQ(lib.sio_close(kPort), sio::OK);
    EXPECT_EQ(other.sio_open(kPort), sio::OK);
}

TEST_F(LayerTest, AnotherNameOfTheSameDeviceIsInUseToo) {
    QTemporaryDir dir;
    const QString link = dir.filePath("by-id-link");
    ASSERT_TRUE(QFile::link(pty.SlavePath(), link));
    PinPort(kPort + 1, link);
    QtSerialLibrary other;
    ASSERT_EQ(lib.sio_open(kPort + 1), sio::OK);
    EXPECT_NE(other.sio_open(kPort), sio::OK);
    UnpinPort(kPort + 1);
}

TEST_F(LayerTest, APinThatIsNoTerminalDoesNotOpen) {
    QTemporaryDir dir;
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& path : {file.fileName(), dir.path(), QString("/dev/null"), dir.filePath("missing")}) {
        PinPort(kPort, path);
        EXPECT_NE(lib.sio_open(kPort), sio::OK) << path.toStdString();
    }
}

TEST_F(LayerTest, APinWrittenAfterStartUpIsUsed) {
    UnpinPort(kPort);
    EXPECT_NE(lib.sio_open(kPort), sio::OK);
    PinPort(kPort, pty.SlavePath());
    EXPECT_EQ(lib.sio_open(kPort), sio::OK);
}

TEST_F(LayerTest, WriteTimeoutIsKeptPerPort) {
    ASSERT_EQ(lib.sio_open(kPort), sio::OK);
    std::int32_t timeout = -1;
    EXPECT_EQ(lib.sio_GetWriteTimeouts(kPort, timeout), sio::OK);
    EXPECT_EQ(timeout, QtSerialLibrary::DefaultWriteTimeoutMs);
    EXPECT_EQ(lib.sio_SetWriteTimeouts(kPort, 512), sio::OK);
    EXPECT_EQ(lib.sio_GetWriteTimeouts(kPort, timeout), sio::OK);
    EXPECT_EQ(timeout, 512);
    EXPECT_EQ(lib.sio_SetWriteTimeouts(kPort, -1), sio::BadParam);
}

// Nobody reads the far end: the write gives up after its timeout, and what did not go out is
// dropped rather than trailing into a later frame.
TEST_F(LayerTest, AWriteThatCannotFinishGivesUpAndDropsTheRest) {
    ASSERT_EQ(lib.sio_open(kPort), sio::OK);
    ASSERT_EQ(lib.sio_SetWriteTimeouts(kPort, 200), sio::OK);
    const Bytes big(1 << 20, 0x55);
    const int written = lib.sio_write(kPort, big.data(), static_cast<int>(big.size()));
    EXPECT_GE(written, 0);
    EXPECT_LT(written, static_cast<int>(big.size()));

    pty.ReceiveAvailable();
    RunEventsFor(100);
    pty.ReceiveAvailable();
    const Bytes next = {0xAA, 0xBB};
    EXPECT_EQ(lib.sio_write(kPort, next.data(), 2), 2);
    EXPECT_EQ(pty.Receive(2, 5000), next);
    RunEventsFor(100);
    EXPECT_TRUE(pty.ReceiveAvailable().empty());
}

// The far end goes away: no storm of read errors; the bytes that came before are still handed
// out, then the loss once, then the number is simply not open. A new device opens afterwards.
TEST_F(LayerTest, LostDeviceIsClosedAtOnceAndReportedOnce) {
    ASSERT_EQ(lib.sio_open(kPort), sio::OK);
    ASSERT_TRUE(pty.Send({0x01, 0x02, 0x03}));
    RunEventsFor(100);
    pty.CloseMaster();

    const double cpuBefore = testing::ProcessCpuSeconds();
    RunEventsFor(1000);
    const double cpuUsed = testing::ProcessCpuSeconds() - cpuBefore;
    EXPECT_LT(cpuUsed, 0.25) << "a read-error loop burns the whole second";

    std::uint8_t chunk[16];
    ASSERT_EQ(lib.sio_read(kPort, chunk, sizeof chunk), 3);
    EXPECT_EQ(Bytes(chunk, chunk + 3), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(lib.sio_read(kPort, chunk, sizeof chunk), sio::PortLost);
    EXPECT_EQ(lib.sio_read(kPort, chunk, sizeof chunk), sio::BadPort);
    EXPECT_EQ(lib.sio_close(kPort), sio::BadPort);

    PtyPair replacement;
    ASSERT_TRUE(replacement.Ok());
    PinPort(kPort, replacement.SlavePath());
    ASSERT_EQ(lib.sio_open(kPort), sio::OK);
    const Bytes frame = {0x10, 0x20};
    EXPECT_EQ(lib.sio_write(kPort, frame.data(), 2), 2);
    EXPECT_EQ(replacement.Receive(2, 5000), frame);
}

TEST(LayerNumbering, SystemDevicesAreNumberedAroundThePins) {
    QtSerialLibrary lib([] { return QStringList{"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS0"}; });
    PinPort(2, "/dev/pts/99");
    EXPECT_EQ(lib.PortPath(1), "/dev/ttyS0");
    EXPECT_EQ(lib.PortPath(2), "/dev/pts/99");
    EXPECT_EQ(lib.PortPath(3), "/dev/ttyS1");
    EXPECT_EQ(lib.PortPath(4), "/dev/ttyUSB0");
    EXPECT_EQ(lib.PortPath(5), "");
    EXPECT_EQ(lib.PortPath(0), "");
    UnpinPort(2);
    EXPECT_EQ(lib.PortPath(2), "/dev/ttyS1");
}

// The numbers stand for what they stood for when the port list was built: a pinned device that has
// gone opens nothing, never the device that its number would name now; a pin written later counts
// from the next list on.
TEST(LayerNumbering, ANumberOpensWhatTheListShowed) {
    PtyPair listed, later;
    std::optional<PtyPair> pinned(std::in_place);
    ASSERT_TRUE(listed.Ok() && pinned->Ok() && later.Ok());
    QtSerialLibrary lib([&] { return QStringList{listed.SlavePath()}; });
    PinPort(1, pinned->SlavePath());
    lib.RememberPortNumbers();
    EXPECT_EQ(lib.PortPath(1), pinned->SlavePath());
    EXPECT_EQ(lib.PortPath(2), listed.SlavePath());

    // The pinned device goes away with its pin, as a simulated module that stops: now number 1 would
    // name the listed device. Its pseudo-terminal number may be taken by another program at once;
    // that is another device all the same.
    UnpinPort(1);
    const QString gone = pinned->SlavePath();
    pinned.reset();
    PinPort(3, later.SlavePath());
    EXPECT_NE(lib.sio_open(1), sio::OK);
    EXPECT_EQ(lib.PortPath(1), gone);
    EXPECT_NE(lib.sio_open(3), sio::OK) << "not in the list yet";
    ASSERT_EQ(lib.sio_open(2), sio::OK) << "the listed device is free: number 1 did not take it";
    const Bytes frame = {0x01, 0x02};
    EXPECT_EQ(lib.sio_write(2, frame.data(), 2), 2);
    EXPECT_EQ(listed.Receive(2, 5000), frame);
    EXPECT_EQ(lib.sio_close(2), sio::OK);

    lib.RememberPortNumbers();
    EXPECT_EQ(lib.sio_open(3), sio::OK) << "listed now";
    EXPECT_EQ(lib.sio_close(3), sio::OK);
    UnpinPort(3);
}

// Only devices that can be serial lines are probed or opened.
TEST(SerialDevices, OnlySerialLinesCount) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    QTemporaryDir dir;
    const QString toPty = dir.filePath("to-pty");
    const QString toConsole = dir.filePath("to-console");
    ASSERT_TRUE(QFile::link(pty.SlavePath(), toPty));
    ASSERT_TRUE(QFile::link("/dev/console", toConsole));
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const std::vector<std::pair<QString, bool>> cases = {
        {pty.SlavePath(), true},
        {toPty, true},
        {"/dev/console", false},
        {toConsole, false},
        {"/dev/tty", false},
        {"/dev/ptmx", false},
        {"/dev/pts/ptmx", false},
        {"/dev/tty0", false},
        {"/dev/tty1", false},
        {"/dev/tty63", false},
        {"/dev/null", false},
        {dir.path(), false},
        {plain.fileName(), false},
        {dir.filePath("missing"), false},
        {"", false},
        {"/dev/" + QString(MaxDevicePathLength, QLatin1Char('x')), false},
    };
    for (const auto& [path, serial] : cases)
        EXPECT_EQ(IsSerialLineDevice(path), serial) << path.left(80).toStdString();
    // The machine's own serial ports, where it has any.
    for (const QString& port : {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}) {
        const QString sysfs = QStringLiteral("/sys/class/tty/") + QFileInfo(port).fileName();
        if (QFileInfo::exists(port) && QFileInfo::exists(sysfs)) {
            EXPECT_TRUE(IsSerialLineDevice(port)) << port.toStdString();
        }
    }
}

} // namespace
} // namespace mv61q
