// The live monitor's listen-only mode, as a user reaches it: on a simulated line (mv61q-line-bench) mbpoll
// polls the simulated module's stations 1 and 5, and the window's port (COM20) is the line's third end.
// With 只监听 ticked the monitor shows what mbpoll read, in the same table and CSV log, says that it only
// listens, and puts not one byte on the line.

#include "extras_fixture.h"
#include "live_monitor_window.h"
#include "port_pins.h"

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

namespace mv61q::testing {
namespace {

using livemonitor::LiveMonitorWindow;
using livemonitor::MonitorSession;

constexpr int RowsPerStation = 9;
enum { StationColumn, ChannelColumn, ValueColumn };

bool WaitForLine(QProcess& process, const QByteArray& wanted, QByteArray* said = nullptr) {
    for (int i = 0; i < 600; ++i) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (said)
                *said = line;
            if (line.startsWith(wanted))
                return true;
        }
        process.waitForReadyRead(100);
    }
    return false;
}

class ListenOnlyTest : public ExtrasTest {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        bench.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bench.start(MV61Q_LINE_BENCH, {"--dir", dir.path(), "master", "sim", "monitor"});
        ASSERT_TRUE(WaitForLine(bench, "ready")) << "the line bench did not start";
        ASSERT_TRUE(WritePin(PinnedPort, dir.filePath("monitor"), true).ok());
        module.start(MV61Q_SIM_EXECUTABLE, {"--device", dir.filePath("sim"), "--steady", "--stations", "1,5", "--id",
                                            "4321", "--open-channel", "3", "--exit-with-parent"});
        ASSERT_TRUE(module.waitForStarted());
        master.setProcessChannelMode(QProcess::MergedChannels);
        master.start("mbpoll", {"-m", "rtu", "-b", "9600", "-P", "none", "-0", "-o", "1", "-l", "50", "-a", "1,5",
                                "-r", "40", "-c", "8", dir.filePath("master")});
        ASSERT_TRUE(master.waitForStarted()) << "mbpoll is missing: run scripts/setup-debian.sh";
        ASSERT_NO_FATAL_FAILURE(LoadWindow());
    }
    void TearDown() override {
        ExtrasTest::TearDown();
        for (QProcess* process : {&master, &module, &bench}) {
            process->terminate();
            process->waitForFinished(30000);
        }
    }

    // Bytes the window's end put on the line.
    QByteArray Written() {
        bench.write("written monitor\n");
        QByteArray said;
        WaitForLine(bench, "monitor wrote", &said);
        return said;
    }
    // Opens the monitor from the menu with 只监听 ticked, and starts it.
    void StartListening(const QString& stations, const QString& logPath = {}) {
        Trigger("liveMonitor");
        monitor = TopLevel<livemonitor::LiveMonitorWindow>();
        ASSERT_NE(monitor, nullptr);
        monitor->findChild<QLineEdit*>("stations")->setText(stations);
        monitor->findChild<QLineEdit*>("interval")->setText("0.2");
        monitor->findChild<QCheckBox*>("listenOnly")->setChecked(true);
        monitor->findChild<QCheckBox*>("logEnabled")->setChecked(!logPath.isEmpty());
        monitor->findChild<QLineEdit*>("logPath")->setText(logPath);
        QSignalSpy started(&monitor->session(), &MonitorSession::started);
        ASSERT_TRUE(monitor->StartMonitor()) << monitor->Status().toStdString();
        ASSERT_TRUE(RunEventsUntil([&] { return started.size() == 1; }, WaitMs)) << monitor->Status().toStdString();
    }
    QString Text(int stationIndex, int series, int column) const {
        auto* item = monitor->table().item(stationIndex * RowsPerStation + series, column);
        return item ? item->text() : QString();
    }

    QTemporaryDir dir;
    QProcess bench, module, master;
    LiveMonitorWindow* monitor = nullptr;
};

TEST_F(ListenOnlyTest, ShowsWhatAnotherMasterReadsAndSendsNothing) {
    const QString log = dir.filePath("heard.csv");
    ASSERT_NO_FATAL_FAILURE(StartListening("1,5", log));

    EXPECT_TRUE(monitor->windowTitle().contains("只监听")) << monitor->windowTitle().toStdString();
    EXPECT_TRUE(monitor->table().horizontalHeaderItem(StationColumn)->text().contains("只监听"));
    EXPECT_TRUE(monitor->Status().contains("只监听")) << monitor->Status().toStdString();
    EXPECT_FALSE(PanelOpen()) << "the monitor holds the panel's port while it listens";

    // The module's steady readings as mbpoll read them: station 5 is 10 °C above station 1, CH3 open.
    ASSERT_TRUE(RunEventsUntil([&] { return Text(1, 0, ValueColumn) == "35.0" && Text(0, 0, ValueColumn) == "25.0"; },
                               WaitMs))
        << Text(0, 0, ValueColumn).toStdString() << " / " << Text(1, 0, ValueColumn).toStdString() << "\n"
        << monitor->Status().toStdString();
    EXPECT_EQ(Text(0, 1, ValueColumn), "60.0");
    EXPECT_EQ(Text(0, 2, ValueColumn), "断线");
    EXPECT_EQ(Text(0, 8, ValueColumn), "—") << "mbpoll never reads the module temperature: no value, not 0";

    monitor->StopMonitor();
    EXPECT_FALSE(monitor->windowTitle().contains("只监听"));
    EXPECT_EQ(Written(), "monitor wrote 0") << "nothing was sent";
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    ASSERT_GE(rows.size(), 3) << "a header and rows";
    bool station5 = false;
    for (const QByteArray& row : rows.mid(1))
        if (row.contains(",5,35.0,")) {
            station5 = true;
            EXPECT_TRUE(row.endsWith(",,ok")) << row.toStdString() << ": CH3 open, the module temperature unheard";
        }
    EXPECT_TRUE(station5) << "the log holds station 5's rows as heard";
}

// The line's end goes away under the listening monitor (the adapter pulled): it says so, keeps what it
// heard, and neither crashes nor stops.
TEST_F(ListenOnlyTest, ALineThatGoesAwayIsToldAndWhatWasHeardKept) {
    ASSERT_NO_FATAL_FAILURE(StartListening("1"));
    ASSERT_TRUE(RunEventsUntil([&] { return Text(0, 0, ValueColumn) == "25.0"; }, WaitMs)) << monitor->Status().toStdString();
    bench.terminate(); // the bench closes every end of the line
    ASSERT_TRUE(bench.waitForFinished(30000));
    ASSERT_TRUE(RunEventsUntil([&] { return monitor->session().PortLost(); }, WaitMs)) << monitor->Status().toStdString();
    EXPECT_TRUE(monitor->Status().contains("串口已断开")) << monitor->Status().toStdString();
    RunEventsUntil([] { return false; }, 500); // ticks while the line is away
    EXPECT_TRUE(monitor->session().Running());
    EXPECT_TRUE(Text(0, 0, ValueColumn).startsWith("25.0")) << "what was heard stays, ageing";
}

TEST_F(ListenOnlyTest, ANetworkPortIsRefusedWithItsReason) {
    Trigger("liveMonitor");
    monitor = TopLevel<livemonitor::LiveMonitorWindow>();
    ASSERT_NE(monitor, nullptr);
    monitor->session().Start({"tcp://127.0.0.1:502", DefaultLine, {1}, 1000, true});
    EXPECT_FALSE(monitor->session().Running());
    EXPECT_TRUE(monitor->Status().contains("只监听需要一个串口")) << monitor->Status().toStdString();
}

} // namespace
} // namespace mv61q::testing
