// Screenshots of the extras for the README, against the simulated module (stations 1 and 5): the live
// monitor after five minutes of polls (times from a clock that advances two seconds a poll), with
// station 5's channel 3 open for a while, and the bus scan dialog after a scan.
// Run under a display (scripts/screenshots-extras.sh starts Xvfb): extras_screenshots OUTPUT_FOLDER

#include "bus_scan_dialog.h"
#include "extras_menu.h"
#include "live_monitor_window.h"
#include "sim_module.h"
#include "test_environment.h"
#include "test_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <cstdio>

using namespace mv61q;
using namespace mv61q::testing;

namespace {

bool Save(QWidget& widget, const QString& path) {
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    UseTemporaryConfigHome();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: extras_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    SimModule sim(1, {"--stations", "1,5", "--control", "--noise", "0.3", "--wander", "3"});
    if (sim.devicePath().isEmpty()) {
        std::fprintf(stderr, "the simulated module did not start\n");
        return 1;
    }
    RealWindow window;
    window.show();
    auto* ports = window.control<QComboBox>("ComboPort");
    ports->setCurrentIndex(ports->findText("COM1"));
    auto* rates = window.control<QComboBox>("Combt");
    rates->setCurrentIndex(rates->findText("9600"));
    window.control<QLineEdit>("Slaveaddr")->setText("1");

    ContextEntry(window, "liveMonitor").trigger();
    auto* monitor = TopLevel<livemonitor::LiveMonitorWindow>();
    std::int64_t now = QDateTime::currentMSecsSinceEpoch() - 300'000;
    monitor->session().SetTimerDriven(false);
    monitor->session().SetClock([&] { return now; });
    monitor->findChild<QLineEdit*>("stations")->setText("1,5");
    monitor->findChild<QLineEdit*>("interval")->setText("2");
    monitor->resize(1200, 860);
    monitor->findChild<QComboBox*>("span")->setCurrentIndex(1); // five minutes: the run fills the chart
    QSignalSpy started(&monitor->session(), &livemonitor::MonitorSession::started);
    if (!monitor->StartMonitor() || !RunEventsUntil([&] { return started.size() == 1; }, 20000)) {
        std::fprintf(stderr, "the monitor did not start: %s\n", qPrintable(monitor->Status()));
        return 1;
    }
    for (int poll = 0; poll < 150; ++poll) {
        // The module takes its commands from its own event loop: a moment for each.
        const auto control = [&](const char* command) {
            sim.Control(QString::fromLatin1(command));
            RunEventsFor(500);
        };
        if (poll == 50)
            control("station 5 open 3 on");
        if (poll == 90)
            control("station 5 open 3 off");
        if (poll == 140)
            control("station 1 open 6 on");
        now += 2000;
        QSignalSpy done(&monitor->session(), &livemonitor::MonitorSession::pollDone);
        monitor->session().Tick();
        RunEventsUntil([&] { return done.size() == 1; }, 20000);
    }
    RunEventsFor(300);
    bool ok = Save(*monitor, out.filePath("live-monitor.png"));
    monitor->StopMonitor();

    ContextEntry(window, "busScan").trigger();
    auto* scan = window.findChild<BusScanDialog*>();
    scan->findChild<QLineEdit*>("lastStation")->setText("10");
    scan->StartScan();
    RunEventsUntil([&] { return !scan->Scanning(); }, 60000);
    scan->found().selectRow(1);
    RunEventsFor(300);
    ok = Save(*scan, out.filePath("bus-scan.png")) && ok;
    scan->reject();
    window.close();
    return ok ? 0 : 1;
}
