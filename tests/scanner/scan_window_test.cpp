// The scan from the main window on the scripted fake library, in virtual time: Command1's click,
// the order of the two handlers of Timer1's tick, the monitor entries, the selection of the port and
// the rate that answered, and the scanner's lifetime in the window.
#include "cautocomm.h"
#include "codec.h"
#include "qt_print.h"
#include "scan_handlers.h"
#include "scan_rig.h"
#include "settings_store.h"
#include "test_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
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
        time = std::make_unique<VirtualScanTime>(window->comm(), *window->timerPCComm, *window->Timer1,
                                                 window->clock, [this] { return window->autoComm().get(); });
        return *window;
    }

    void ClickCommand1() {
        window->control<QPushButton>("Command1")->click();
        time->NoteArming();
    }
    void RunScan() {
        time->RunUntil([this] { return window->autoComm() == nullptr; }, ScanLimitMs);
        ASSERT_EQ(window->autoComm(), nullptr) << "the scan did not end";
    }

    QString Monitor() const { return window->control<QPlainTextEdit>("txtMonitor")->toPlainText(); }
    QComboBox& List(const char* name) const { return *window->control<QComboBox>(name); }
    QPushButton& Command1() const { return *window->control<QPushButton>("Command1"); }

    std::unique_ptr<TestWindow> window;
    std::unique_ptr<VirtualScanTime> time;
};

// Monitor lines (as the pane reads them back) of a try that found no answer.
QString FailedTry(int port, int rate) {
    return StartDetectEntry(port, rate) + "\n" + EndDetectEntry(port, rate, false) + "\n";
}

TEST_F(ScanFromWindow, Command1ClearsTheAnswerBoxesAndStartsAFreshScanner) {
    Load({1});
    window->control<QLineEdit>("CH1")->setText("25.0");
    window->control<QLineEdit>("just1")->setText("1.5");
    window->control<QLineEdit>("fhGPRSaddr")->setText("7");
    List("bt").setCurrentIndex(3);
    const cAutoComm* loadScanner = window->autoComm().get();
    ASSERT_NE(loadScanner, nullptr);

    ClickCommand1();
    EXPECT_EQ(window->control<QLineEdit>("CH1")->text(), " ");
    EXPECT_EQ(window->control<QLineEdit>("just1")->text(), " ");
    EXPECT_EQ(window->control<QLineEdit>("fhGPRSaddr")->text(), " ");
    EXPECT_EQ(List("bt").currentIndex(), 0);
    EXPECT_FALSE(Command1().isEnabled());
    EXPECT_TRUE(Command1().isHidden());
    EXPECT_EQ(window->pendingRequest(), -1);
    ASSERT_NE(window->autoComm(), nullptr);
    EXPECT_EQ(window->autoComm()->ScanState(), cAutoComm::TryDue);
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(window->Timer1->interval(), 300);
}

// The window's handler of Timer1 switches it off on every tick; it runs first, so the scanner's
// re-arming stands and the scan goes on. With no port at all: sixteen pairs of entries, then the end.
TEST_F(ScanFromWindow, EveryTickReachesTheWindowFirstSoTheScanAdvances) {
    Load({});
    ClickCommand1();
    ASSERT_TRUE(FireTick(*window->Timer1));
    EXPECT_TRUE(window->Timer1->isActive())
        << "the window switched the timer off after the scanner re-armed it";
    EXPECT_EQ(window->Timer1->interval(), 10);
    time->NoteArming();
    ASSERT_NO_FATAL_FAILURE(RunScan());

    QString expected;
    for (int port = 1; port <= 16; ++port)
        expected += FailedTry(port, 300);
    expected += AllOKEntry() + "\n";
    EXPECT_TRUE(Monitor().endsWith(expected)) << Monitor().toStdString();
    EXPECT_EQ(Monitor().count(QStringLiteral("开始检测")), 16);
    EXPECT_TRUE(Command1().isEnabled());
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(window->Timer1->interval(), 10);
    EXPECT_EQ(List("ComboPort").currentIndex(), -1);
    EXPECT_EQ(window->pendingRequest(), -1);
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

        const QString tail = StartDetectEntry(c.port, c.rate) + "\n" + "收到: \n    " +
                             QString::fromStdString(GetHEXString(answer)) + "\n" +
                             EndDetectEntry(c.port, c.rate, true) + "\n" + AllOKEntry() + "\n";
        EXPECT_TRUE(Monitor().endsWith(tail)) << Monitor().toStdString();
        EXPECT_FALSE(Monitor().contains("接收")) << "the window's own decoding stayed out of the way";
        EXPECT_EQ(List("ComboPort").currentText(), c.selectedPort);
        EXPECT_EQ(List("Combt").currentText(), QString::number(c.rate));
        EXPECT_TRUE(Command1().isEnabled());
        EXPECT_FALSE(window->comm().PortOpen());
        EXPECT_FALSE(window->Timer1->isActive());
        EXPECT_EQ(window->Timer1->interval(), 300);
        time.reset();
        window->close();
        window.reset();
    }
}

// Closing the window during a scan releases the scanner; ticks that still come reach only the window.
TEST_F(ScanFromWindow, UnloadDuringAScanReleasesTheScanner) {
    Load({1});
    ClickCommand1();
    time->RunUntil([] { return false; }, 400); // COM1 at 300 is waiting for its answer
    ASSERT_TRUE(window->Timer1->isActive());
    time.reset();
    window->close();
    EXPECT_EQ(window->autoComm(), nullptr);
    FireTick(*window->Timer1);
    EXPECT_FALSE(window->Timer1->isActive());
}

} // namespace
} // namespace mv61q::testing
