// The port panel on the fake serial library: what the window finds and restores when it loads, how
// Open and Close drive the port object and the panel's enabled states, the remembered list positions
// (in a throw-away settings store), a lost port, and the unload.

#include "serial_library.h"
#include "tool_fixture.h"

#include <QSettings>

#include <algorithm>

namespace mv61q::testing {
namespace {

// Keeps the list's own order, so comparing the result with a QStringList checks the order of the
// entries as well as their names.
QStringList ListEntries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

// Stores raw text rather than numbers, so a test can plant values that are no valid list position.
// Both keys are always overwritten. sync() writes them out before a window opens the store through
// its own settings object.
void Remember(const QString& port, const QString& baud) {
    const auto settings = OpenSettings();
    settings->setValue("Config/ComPort", port);
    settings->setValue("Config/Baudrate", baud);
    settings->sync();
}

// A key that was never written reads as an empty string, so it cannot be mistaken for position
// "0".
QString Remembered(const char* key) {
    return OpenSettings()->value(QStringLiteral("Config/%1").arg(QLatin1String(key))).toString();
}

class PortPanel : public ToolTest {
protected:
    // Closed: port list and Open enabled, Close disabled; open: the other way round.
    void ExpectPanel(bool open) {
        EXPECT_EQ(window->control<QComboBox>("ComboPort")->isEnabled(), !open);
        EXPECT_EQ(window->control<QPushButton>("cmdOpenPort")->isEnabled(), !open);
        EXPECT_EQ(window->control<QPushButton>("cmdClosePort")->isEnabled(), open);
        // These three lists must stay enabled in both states, so they are checked against true and
        // not against `open`.
        for (const char* list : {"Combt", "StopBit", "Parity"})
            EXPECT_TRUE(window->control<QComboBox>(list)->isEnabled()) << list;
    }
    // Kept out of ExpectPanel because it does not follow the panel's state: after a refused Open
    // the panel is closed and this button is still disabled.
    bool ScanButtonEnabled() const { return window->control<QPushButton>("Command1")->isEnabled(); }
};

TEST_F(PortPanel, FirstLoadListsThePortsFoundAndStartsClosed) {
    Load({1, 3});
    EXPECT_EQ(ListEntries(window->control<QComboBox>("ComboPort")), QStringList({"COM1", "COM3"}));
    EXPECT_EQ(Shown("ComboPort"), "COM1");
    EXPECT_EQ(Shown("Combt"), "300");
    EXPECT_EQ(Shown("StopBit"), "1");
    EXPECT_EQ(Shown("Parity"), "None");
    ExpectPanel(false);
    EXPECT_TRUE(window->AllowMonitor);
    EXPECT_TRUE(window->messages.shown.empty());
    EXPECT_EQ(Timer("timerPCComm").interval(), 50) << "lent to the port object";
    EXPECT_FALSE(Timer("timerPCComm").isActive());
    // Counts attempts, not successes: only ports 1 and 3 open here, yet every number must have
    // been tried.
    EXPECT_EQ(std::count_if(window->library.calls.begin(), window->library.calls.end(),
                            [](const std::string& call) { return call.starts_with("sio_open("); }),
              100)
        << "ports 1 to 100 are probed";
}

TEST_F(PortPanel, OpenUsesThePanelsChoicesAndRemembersTheListPositions) {
    Load({1, 3});
    Select("StopBit", "2");
    Select("Parity", "Even");
    OpenPort(3, "19200");
    const auto& port = window->library.PortState(3);
    EXPECT_TRUE(port.open);
    EXPECT_EQ(port.baudCode, 13) << "19200";
    // The bits do not overlap: 24 | 3 | 4 is 31, so a missing choice changes the sum.
    EXPECT_EQ(port.mode, 24 | 3 | 4) << "even parity, 8 data bits, two stop bits";
    ExpectPanel(true);
    EXPECT_FALSE(ScanButtonEnabled());
    EXPECT_TRUE(Timer("timerPCComm").isActive());
    // Positions count from 0, not port numbers: with COM1 and COM3 listed, COM3 is entry 1.
    // Likewise 19200 is entry 6 of the rates.
    EXPECT_EQ(Remembered("ComPort"), "1");
    EXPECT_EQ(Remembered("Baudrate"), "6");

    Press("cmdClosePort");
    EXPECT_FALSE(window->library.PortState(3).open);
    ExpectPanel(false);
    EXPECT_TRUE(ScanButtonEnabled());

    // The next start with the same ports selects them again; with fewer ports, no port at all.
    Load({1, 3});
    // The store survives this second Load, since only SetUp empties it; stored position 1 is COM3
    // again.
    EXPECT_EQ(Shown("ComboPort"), "COM3");
    EXPECT_EQ(Shown("Combt"), "19200");
    Load({1});
    EXPECT_EQ(Shown("ComboPort"), "");
    EXPECT_EQ(Shown("Combt"), "19200");
    // Loading has already logged its probes, so the log is emptied first; whatever is in it
    // afterwards comes from the press.
    window->library.ClearLog();
    Press("cmdOpenPort");
    EXPECT_TRUE(window->library.calls.empty()) << "Open does nothing without a chosen port";
    ExpectPanel(false);
}

TEST_F(PortPanel, StoredValuesThatNameNoEntrySelectNoPortAndTheFirstRate) {
    struct Case {
        QString port, baud;
        QString shownPort, shownBaud;
    };
    // Blanks around a number and a plus sign are accepted: " 1 " is entry 1 and "+11" entry 11.
    // Position 2 is just past the two ports and 12 past the rates. "9600" is taken as a position,
    // not as a rate, so it selects nothing and 300 is shown. Fractions, hex, exponents and numbers
    // too large for an int count as no position.
    const Case cases[] = {
        {"1", "5", "COM3", "9600"}, {" 1 ", "+11", "COM3", "115200"},  {"2", "12", "", "300"},
        {"-1", "-1", "", "300"},    {"abc", "9600", "", "300"},        {"1.5", "5.0", "", "300"},
        {"0x1", "", "", "300"},     {"99999999999", "1e1", "", "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("stored " + c.port + " / " + c.baud).toStdString());
        // Must come before Load, because the window restores its lists while it loads.
        Remember(c.port, c.baud);
        Load({1, 3});
        EXPECT_EQ(Shown("ComboPort"), c.shownPort);
        EXPECT_EQ(Shown("Combt"), c.shownBaud);
    }
}

TEST_F(PortPanel, NoPortFoundIsToldBeforeTheWindowAppears) {
    Load({});
    // ASSERT rather than EXPECT: with no message recorded, taking element 0 below would be
    // undefined.
    ASSERT_EQ(window->messages.shown.size(), 1u);
    const ShownMessage& box = window->messages.shown[0];
    EXPECT_EQ(box.text, "未发现串口!");
    EXPECT_EQ(box.title, "警告");
    EXPECT_EQ(box.icon, MessagePresenter::Icon::Information);
    // Recorded at the moment the box came, while the next check looks at the window after loading;
    // together they prove the order.
    EXPECT_FALSE(box.parentVisible);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->control<QComboBox>("ComboPort")->count(), 0);
    EXPECT_EQ(Shown("Combt"), "300");
    window->library.ClearLog();
    Press("cmdOpenPort");
    EXPECT_TRUE(window->library.calls.empty());
    ExpectPanel(false);
}

// A refused Open leaves the panel closed, remembers the choices and blocks the scan as any Open, and
// then says once why, in a box titled like the others, with what the user can do.
TEST_F(PortPanel, AFailedOpenLeavesThePanelClosedRemembersBlocksTheScanAndSaysWhy) {
    // Fills in what the failures share; each case below then adds only the detail its message has
    // to quote.
    auto failure = [](OpenFailureKind kind) {
        OpenFailure made;
        made.kind = kind;
        made.device = QStringLiteral("/dev/ttyUSB0");
        return made;
    };
    OpenFailure busy = failure(OpenFailureKind::Busy);
    busy.holderPid = 4242;
    busy.holderName = QStringLiteral("minicom");
    OpenFailure denied = failure(OpenFailureKind::PermissionDenied);
    denied.deviceGroup = QStringLiteral("dialout");
    OpenFailure refused = failure(OpenFailureKind::LineSettingRefused);
    refused.setting = QStringLiteral("parity even");
    OpenFailure other = failure(OpenFailureKind::Other);
    other.systemMessage = QStringLiteral("Input/output error");
    struct Case {
        const char* what;
        QString baud;
        const char* failingCall;
        OpenFailure failure;
        QStringList pieces; // each must be in the message
    };
    // A null failingCall scripts no library error, so the rate itself must cause the refusal. The
    // last case fails a call but supplies no details, and the message then names the port without
    // a device path.
    const Case cases[] = {
        {"a rate without a code", "43000", nullptr, {}, {"无法设置波特率 43000", "请选择其他波特率"}},
        {"the other rate without a code", "56000", nullptr, {}, {"无法设置波特率 56000"}},
        {"used by another program", "9600", "sio_open", busy,
         {"串口 COM1 (/dev/ttyUSB0) 正被其他程序占用", "minicom (进程 4242)"}},
        {"permission denied", "9600", "sio_open", denied,
         {"没有权限打开串口 COM1 (/dev/ttyUSB0)", "用户组 dialout", "sudo usermod -aG dialout $USER",
          "注销并重新登录"}},
        {"no such device any more", "9600", "sio_open", failure(OpenFailureKind::NoSuchDevice),
         {"串口 COM1 (/dev/ttyUSB0) 已不存在"}},
        {"a line setting refused", "9600", "sio_ioctl", refused, {"不接受此设置: parity even"}},
        {"anything else", "9600", "sio_open", other, {"无法打开: Input/output error"}},
        {"a library that cannot tell", "9600", "sio_ioctl", {}, {"串口 COM1 无法打开。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so without this the positions left by the previous
        // case could satisfy the checks below.
        ForgetRememberedSettings();
        Load({1});
        // Set only after Load, which makes a new window with its own library; a scripted error
        // therefore never reaches the next case.
        if (c.failingCall)
            window->library.results[c.failingCall] = sio::IoError;
        window->library.failure = c.failure;
        Select("Combt", c.baud);
        // Pressed directly, since the fixture's OpenPort asserts that the port did open.
        Press("cmdOpenPort");
        EXPECT_FALSE(PortObject(*window).PortOpen());
        ExpectPanel(false);
        EXPECT_FALSE(ScanButtonEnabled());
        // Compared with the list's current index because the rate differs from case to case; even
        // a rate that cannot be set is remembered.
        EXPECT_EQ(Remembered("Baudrate"),
                  QString::number(window->control<QComboBox>("Combt")->currentIndex()));
        EXPECT_EQ(Remembered("ComPort"), "0");
        ASSERT_EQ(window->messages.shown.size(), 1u);
        const ShownMessage& shown = window->messages.shown[0];
        EXPECT_EQ(shown.title, AppTitle);
        EXPECT_EQ(shown.icon, MessagePresenter::Icon::Warning);
        for (const QString& piece : c.pieces)
            EXPECT_TRUE(shown.text.contains(piece)) << shown.text.toStdString() << " lacks " << piece.toStdString();
    }
}

TEST_F(PortPanel, PortsNumberedTenOrMoreOpenByTheirWholeNumber) {
    Load({12});
    // COM12 is entry 0 and ends in 2, so neither its position nor its last digit would pass for
    // the number 12.
    EXPECT_EQ(Shown("ComboPort"), "COM12");
    OpenPort(12);
    EXPECT_EQ(PortObject(*window).PortNo(), 12);
}

TEST_F(PortPanel, ALostPortClosesThePanelWithOneMessage) {
    Load({2});
    OpenPort(2);
    // The loss is queued as the result of a read, so it shows only once the port object polls. The
    // clock is moved by hand between the two polls, so the test need not wait.
    window->library.QueueReadResult(2, sio::PortLost);
    PortObject(*window).Poll();
    window->clock.Advance(200);
    PortObject(*window).Poll();
    ExpectPanel(false);
    EXPECT_TRUE(ScanButtonEnabled());
    // Two polls after the loss must still give a single box.
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].text, "串口已断开!");
    EXPECT_EQ(window->messages.shown[0].title, AppTitle);
    EXPECT_EQ(window->messages.shown[0].icon, MessagePresenter::Icon::Warning);
    // The port came back: it opens again from the panel.
    OpenPort(2);
    ExpectPanel(true);
}

TEST_F(PortPanel, ClosingTheWindowClosesThePortAndReleasesThePortObject) {
    Load({1});
    OpenPort(1);
    Press("Command8");
    // The reference stays usable after close(), because the fixture still owns the window object.
    QTimer& timer1 = Timer("Timer1");
    timer1.start(); // an answer was pending
    window->close();
    EXPECT_FALSE(window->library.PortState(1).open);
    // FindPortObject is used because PortObject itself fails the test when there is no port
    // object.
    EXPECT_FALSE((FindPortObject(*window) != nullptr));
    EXPECT_FALSE(Timer("AnswerTimer").isActive()) << "no request waits any more";
    // Called directly, with the port object already gone: the handler must cope with that, and the
    // timer must not be running afterwards.
    window->Timer1_Timer(); // a late tick finds nothing to decode
    EXPECT_FALSE(timer1.isActive());
}

} // namespace
} // namespace mv61q::testing
