// The scan against the simulated module: the module sits on a pseudo-terminal pinned as COM1 and
// listens at one rate; the scan from the main window, through the real serial layer, finds it at
// that port and rate, selects both in the port panel, and Open and a read then work at once.

#include "cautocomm.h"
#include "codec.h"
#include "frm_main.h"
#include "qt_print.h"
#include "qt_serial_library.h"
#include "sim_module.h"
#include "test_environment.h"
#include "test_window.h"
#include "tick_clock.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace mv61q::testing {
namespace {

// The scan starts at COM1: a pin there wins over the numbers of the system's own serial devices.
constexpr int PinnedPort = 1;
// A scan to 115200 on the first port takes about 3.5 s; a loaded machine may take much longer.
constexpr int ScanMs = 60000;
constexpr int AnswerMs = 15000;

class ScanAgainstModule : public ::testing::TestWithParam<std::pair<int, std::int32_t>> {
protected:
    void TearDown() override {
        if (window)
            window->close();
    }
    QString Monitor() const { return window->control<QPlainTextEdit>("txtMonitor")->toPlainText(); }
    QString Selected(const char* list) const { return window->control<QComboBox>(list)->currentText(); }

    std::unique_ptr<SimModule> sim;
    std::unique_ptr<RealWindow> window;
};

TEST_P(ScanAgainstModule, FindsThePortAndRateThenOpenAndReadWork) {
    const auto [baudCode, rate] = GetParam();
    sim = std::make_unique<SimModule>(PinnedPort,
                                      QStringList{"--steady", "--baud-code", QString::number(baudCode)});
    ASSERT_FALSE(sim->devicePath().isEmpty()) << "the simulated module did not start";
    window = std::make_unique<RealWindow>();
    window->show();
    ASSERT_GE(window->control<QComboBox>("ComboPort")->findText("COM1"), 0);
    const qsizetype from = Monitor().size();

    auto* command1 = window->control<QPushButton>("Command1");
    command1->click();
    ASSERT_FALSE(command1->isEnabled());
    ASSERT_TRUE(RunEventsUntil([&] { return command1->isEnabled(); }, ScanMs))
        << "the scan did not end\n"
        << Monitor().toStdString() << "\nmodule log:\n"
        << sim->Log().toStdString();
    const QString scan = Monitor().mid(from);
    std::cout << "--- monitor of the scan at " << rate << " ---\n" << scan.toStdString() << "---\n";

    // Every rate below the module's timed out (56000, which the serial layer cannot set, at once);
    // the module's rate answered.
    const auto entry = [](const char* what, std::int32_t tried) {
        return QStringLiteral("%1: COM-%2, 波特率 = %3").arg(QString::fromUtf8(what)).arg(PinnedPort).arg(tried);
    };
    QString expected;
    for (std::int32_t tried : cAutoComm::BaudList()) {
        if (tried == rate)
            break;
        expected += entry("开始检测", tried) + "\n" + entry("完成检测", tried) + ", 通讯超时\n";
    }
    expected += entry("开始检测", rate) + "\n" + "收到: \n    ";
    ASSERT_TRUE(scan.startsWith(expected)) << scan.toStdString();
    const QStringList rest = scan.mid(expected.size()).split('\n');
    ASSERT_GE(rest.size(), 3);
    const auto answer = GetByteArrForHexString(rest[0].toStdString());
    ASSERT_TRUE(answer.has_value()) << rest[0].toStdString();
    EXPECT_TRUE(CheckCRC(*answer, static_cast<int>(answer->size()))) << rest[0].toStdString();
    EXPECT_TRUE(rest[0].startsWith("01 03 0A ")) << rest[0].toStdString();
    EXPECT_EQ(rest[1], entry("完成检测", rate) + ", 通讯正常");
    EXPECT_EQ(rest[2], "检测完成!");

    EXPECT_EQ(Selected("ComboPort"), "COM1");
    EXPECT_EQ(Selected("Combt"), QString::number(rate));
    EXPECT_TRUE(window->control<QPushButton>("Command1")->isEnabled());
    EXPECT_FALSE(PortObject(*window).PortOpen());

    // Open at the selection, then read channel 1.
    window->control<QPushButton>("cmdOpenPort")->click();
    ASSERT_TRUE(PortObject(*window).PortOpen());
    window->control<QLineEdit>("Slaveaddr")->setText("1");
    const qsizetype beforeRead = Monitor().size();
    window->control<QPushButton>("Command8")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return Monitor().indexOf("接收: \n", beforeRead) >= 0; }, AnswerMs))
        << Monitor().mid(beforeRead).toStdString() << "\nmodule log:\n"
        << sim->Log().toStdString();
    EXPECT_EQ(window->control<QLineEdit>("CH1")->text(), "25");
    EXPECT_TRUE(window->messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, ScanAgainstModule,
                         ::testing::Values(std::pair<int, std::int32_t>{6, 19200},
                                           std::pair<int, std::int32_t>{11, 115200}),
                         [](const auto& info) { return "At" + std::to_string(info.param.second); });

} // namespace
} // namespace mv61q::testing
