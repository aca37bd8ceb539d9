// The live monitor's window, shown offscreen and used as a technician uses it, for the unplug/replug soak:
// the stations, the interval, 记录CSV with the file are filled in, 开始 is pressed, and the monitor polls
// the port and writes its CSV log until the process gets SIGTERM (or SIGINT); then 停止 is pressed (the
// log writes what is queued and closes its file), the process's resident memory and open descriptors
// are printed on standard error, and it exits 0. It exits 1 when the monitor or its log could not start,
// or the log stopped, with the reason on standard error.
//
//   live_monitor_recorder --port PORT --log FILE [--stations 1] [--interval 0.2]
//
// PORT is what the main window's panel would hand the monitor: a device path, COMn or a network endpoint
// (the line at the module's factory settings). The settings it could read or write live in a throw-away
// directory, never the user's.

#include "live_monitor_window.h"
#include "message_presenter.h"
#include "port_arbiter.h"
#include "process_memory.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace mv61q;

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

class StderrPresenter : public MessagePresenter {
public:
    void Show(QWidget*, const QString& title, const QString& text, Icon) override {
        std::fprintf(stderr, "live_monitor_recorder: %s: %s\n", qPrintable(title), qPrintable(text));
    }
};

int Usage() {
    std::fprintf(stderr, "usage: live_monitor_recorder --port PORT --log FILE [--stations 1] [--interval 0.2]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QString port, log, stations = QStringLiteral("1"), interval = QStringLiteral("0.2");
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc)
            return Usage();
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--port") == 0)
            port = value;
        else if (std::strcmp(argv[i], "--log") == 0)
            log = value;
        else if (std::strcmp(argv[i], "--stations") == 0)
            stations = value;
        else if (std::strcmp(argv[i], "--interval") == 0)
            interval = value;
        else
            return Usage();
    }
    if (port.isEmpty() || log.isEmpty())
        return Usage();

    QTemporaryDir config;
    if (!config.isValid()) {
        std::fprintf(stderr, "live_monitor_recorder: no temporary directory for the settings\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    if (pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    PortArbiter arbiter;
    StderrPresenter messages;
    livemonitor::LiveMonitorWindow window(arbiter, messages, [port] {
        return PanelChoiceResult{PanelChoice{port, DefaultLine, DefaultStation}, {}};
    });
    window.show();

    const auto fail = [&](const QString& why) {
        std::fprintf(stderr, "live_monitor_recorder: %s\n%s\n", qPrintable(why), qPrintable(window.Status()));
        app.exit(1);
    };
    livemonitor::MonitorSession& session = window.session();
    // Connected after the window's own handlers: by then the window has started its log.
    QObject::connect(&session, &livemonitor::MonitorSession::started, &app, [&] {
        if (!session.Log().Running())
            fail(QStringLiteral("the CSV log did not start"));
    });
    QObject::connect(&session, &livemonitor::MonitorSession::failed, &app,
                     [&] { fail(QStringLiteral("the monitor could not open the port")); });
    QObject::connect(&session, &livemonitor::MonitorSession::logFailed, &app,
                     [&] { fail(QStringLiteral("the CSV log stopped")); });

    QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, [&] {
        terminate.setEnabled(false);
        window.findChild<QPushButton*>(QStringLiteral("stop"))->click();
        std::fprintf(stderr, "live_monitor_recorder: resident memory %ld KiB, %ld descriptors open\n",
                     bench::RssKiB(), bench::OpenDescriptors());
        app.exit(0);
    });

    window.findChild<QLineEdit*>(QStringLiteral("stations"))->setText(stations);
    window.findChild<QLineEdit*>(QStringLiteral("interval"))->setText(interval);
    window.findChild<QCheckBox*>(QStringLiteral("logEnabled"))->setChecked(true);
    window.findChild<QLineEdit*>(QStringLiteral("logPath"))->setText(log);
    window.findChild<QPushButton*>(QStringLiteral("start"))->click();
    if (!session.Running()) {
        fail(QStringLiteral("the monitor did not start"));
        return 1;
    }
    return app.exec();
}
