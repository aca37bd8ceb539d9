// The scan from the main window on the scripted fake library, in virtual time: Command1's click, the
// monitor entries, the selection of the port and the rate that answered, that the window's own
// answer handling stays out of the way, and the scanner's lifetime in the window.
#include "cautocomm.h"
#include "codec.h"
#include "qt_print.h"
#include "scan_rig.h"
#include "settings_store.h"
#include "test_environment.h"
#include "test_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace mv61q::testing {
namespace {

constexpr std::int64_t ScanLimitMs = 600'000;

class ScanFromWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const auto settings = OpenSettings();
        settings->remove(QStringLiteral("Config"));
        settings->sync();
    }
    void TearDown() override {
        time.reset();
        if (window)
            window->close();
    }

    // A loaded window whose fake library opens `ports`.
    TestWindow& Load(std::set<int> ports) {
        window = std::make_unique<TestWindow>();
        window->library.openable = std::move(ports);
        window->show();
        time = std::make_unique<VirtualScanTime>(PortObject(*window), WindowTimer(*window, "timerPCComm"), window->clock,
                                                 [this] { return Scanner(); });
        return *window;
    }

    // The scanner of the scan in progress; nullptr when none runs.
    cAutoComm* Scanner() const {
        for (cAutoComm* scanner : window->findChildren<cAutoComm*>())
            if (scanner->Scanning())
                return scanner;
        return nullptr;
    }

    void ClickCommand1() {
        window->control<QPushButton>("Command1")->click();
        time->NoteArming();
    }
    // Runs the scan until it ends: Command1 comes back.
    void RunScan() {
        time->RunUntil([this] { return Command1().isEnabled(); }, ScanLimitMs);
        ASSERT_TRUE(Command1().isEnabled()) << "the scan did not end";
    }

    QString Monitor() const { return window->control<QPlainTextEdit>("txtMonitor")->toPlainText(); }
    QComboBox& List(const char* name) const { return *window->control<QComboBox>(name); }
    QPushButton& Command1() const { return *window->control<QPushButton>("Command1"); }

    std::unique_ptr<TestWindow> window;
    std::unique_ptr<VirtualScanTime> time;
};

QString Try(int port, int rate) {
    return QStringLiteral("COM-%1, 波特率 = %2").arg(port).arg(rate);
}
QString Started(int port, int rate) {
    return "开始检测: " + Try(port, rate) + "\n";
}
QString Ended(int port, int rate, bool ok) {
    return "完成检测: " + Try(port, rate) + (ok ? ", 通讯正常\n" : ", 通讯超时\n");
}
const QString ScanDone = QStringLiteral("检测完成!\n");

TEST_F(ScanFromWindow, Command1ClearsTheAnswerBoxesAndStartsAScan) {
    Load({1});
    window->control<QLineEdit>("CH1")->setText("25.0");
    window->control<QLineEdit>("just1")->setText("1.5");
    window->control<QLineEdit>("fhGPRSaddr")->setText("7");
    List("bt").setCurrentIndex(3);

    ClickCommand1();
    EXPECT_EQ(window->control<QLineEdit>("CH1")->text(), " ");
    EXPECT_EQ(window->control<QLineEdit>("just1")->text(), " ");
    EXPECT_EQ(window->control<QLineEdit>("fhGPRSaddr")->text(), " ");
    EXPECT_EQ(List("bt").currentIndex(), 0);
    EXPECT_FALSE(Command1().isEnabled());
    EXPECT_TRUE(Command1().isHidden());
    cAutoComm* scanner = Scanner();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->ScanState(), cAutoComm::TryDue);
    EXPECT_TRUE(scanner->Timer().isActive());
    EXPECT_EQ(scanner->Timer().interval(), 300) << "the first try comes 300 ms after the click";
}

// With no port at all: sixteen pairs of entries, then the end. The window's decoding timer is not
// the scan's: it keeps its interval.
TEST_F(ScanFromWindow, WithoutPortsEveryPortIsTriedOnce) {
    Load({});
    ClickCommand1();
    ASSERT_NO_FATAL_FAILURE(RunScan());

    QString expected;
    for (int port = 1; port <= 16; ++port)
        expected += Started(port, 300) + Ended(port, 300, false);
    expected += ScanDone;
    EXPECT_TRUE(Monitor().endsWith(expected)) << Monitor().toStdString();
    EXPECT_EQ(Monitor().count(QStringLiteral("开始检测")), 16);
    EXPECT_EQ(List("ComboPort").currentIndex(), -1);
    EXPECT_FALSE(WindowTimer(*window, "Timer1").isActive());
    EXPECT_EQ(WindowTimer(*window, "Timer1").interval(), 300);
}

TEST_F(ScanFromWindow, AnswerSelectsThePortAndTheRateThatAnswered) {
    struct Case {
        const char* name;
        std::set<int> listedAtLoad;
        std::set<int> openDuringScan;
        int port;
        std::int32_t rate;
        QString selectedPort; // empty: no port selected
    };
    const Case cases[] = {
        {"a listed port", {1, 2, 3}, {1, 2, 3}, 2, 1200, "COM2"},
        {"a fast rate", {1}, {1}, 1, 38400, "COM1"},
        {"a port that came after the list was built", {1}, {1, 3}, 3, 2400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.listedAtLoad);
        List("ComboPort").setCurrentIndex(0);
        List("Combt").setCurrentIndex(List("Combt").findText("9600"));
        window->library.openable = c.openDuringScan;
        const Bytes answer = *CompleteFrame("01 03 0A 00 01 00 02 00 03 00 04 00 05");
        ModuleAt(window->library, c.port, c.rate, answer);

        ClickCommand1();
        ASSERT_NO_FATAL_FAILURE(RunScan());

        const QString tail = Started(c.port, c.rate) + "收到: \n    " +
                             QString::fromStdString(GetHEXString(answer)) + "\n" + Ended(c.port, c.rate, true) +
                             ScanDone;
        EXPECT_TRUE(Monitor().endsWith(tail)) << Monitor().toStdString();
        EXPECT_FALSE(Monitor().contains("接收")) << "the window's own decoding stayed out of the way";
        EXPECT_FALSE(Monitor().contains("无应答"));
        EXPECT_EQ(List("ComboPort").currentText(), c.selectedPort);
        EXPECT_EQ(List("Combt").currentText(), QString::number(c.rate));
        EXPECT_FALSE(PortObject(*window).PortOpen());
        EXPECT_FALSE(WindowTimer(*window, "Timer1").isActive());
        EXPECT_EQ(Scanner(), nullptr);
        time.reset();
        window->close();
        window.reset();
    }
}

// A scanner ends in its own signal: it is released after the signal has returned, never inside it.
TEST_F(ScanFromWindow, TheScannerIsReleasedAfterItsLastSignal) {
    Load({});
    ClickCommand1();
    QPointer<cAutoComm> scanner = Scanner();
    ASSERT_FALSE(scanner.isNull());
    bool aliveAtItsEnd = false;
    // Heard after the window's own handler, which releases the scanner.
    QObject::connect(scanner, &cAutoComm::AllOK, scanner, [&] { aliveAtItsEnd = !scanner.isNull(); });
    ASSERT_NO_FATAL_FAILURE(RunScan());
    EXPECT_TRUE(aliveAtItsEnd);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(scanner.isNull()) << "released once the event loop ran";
}

// While a scan has the port the device buttons find it closed, as the panel shows it.
TEST_F(ScanFromWindow, DeviceButtonsWaitForTheScanToEnd) {
    Load({1});
    ClickCommand1();
    time->RunUntil([] { return false; }, 400); // COM1 at 300 is waiting for its answer
    ASSERT_TRUE(PortObject(*window).PortOpen());
    const std::size_t writes = window->library.writes.size();
    window->control<QPushButton>("Command8")->click();
    ASSERT_EQ(window->messages.shown.size(), 1u);
    EXPECT_EQ(window->messages.shown[0].text, "串口未打开!");
    EXPECT_EQ(window->library.writes.size(), writes);
}

// Closing the window during a scan releases the scanner; nothing of it runs afterwards.
TEST_F(ScanFromWindow, UnloadDuringAScanReleasesTheScanner) {
    Load({1});
    ClickCommand1();
    time->RunUntil([] { return false; }, 400); // COM1 at 300 is waiting for its answer
    QPointer<cAutoComm> scanner = Scanner();
    ASSERT_FALSE(scanner.isNull());
    time.reset();
    window->close();
    EXPECT_TRUE(scanner.isNull() || !scanner->Timer().isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(scanner.isNull());
}

} // namespace
} // namespace mv61q::testing
