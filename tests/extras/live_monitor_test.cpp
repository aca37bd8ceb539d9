// The live monitor against the simulated module (stations 1 and 5; station 2 is absent), polls driven
// by the test and times from a test clock: the port is handed over from the panel, the table shows
// values, the open channel, the silent station and stale values with their age; the CSV log holds the
// rows with their status, the rows of mv61q-cli watch; a full disk or a file that cannot be written stops the log (and unticks
// 记录CSV), not the monitor; a pulled and returned device is reported and watched again; another module
// behind the device is told and marked; another device that took the port's number is never opened.

#include "csv_format.h"
#include "extras_fixture.h"
#include "file_size_limit.h"
#include "live_monitor_window.h"
#include "trend_view.h"

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace mv61q::testing {
namespace {

using livemonitor::LiveMonitorWindow;
using livemonitor::MonitorSession;

constexpr std::int64_t StartMs = 1'800'000'000'000;
constexpr int RowsPerStation = 9;
enum { StationColumn, ChannelColumn, ValueColumn, MinColumn, MaxColumn, MeanColumn };

class LiveMonitorTest : public ExtrasTest {
public:
    // Opens the monitor from the menu on a test clock, with the stations and (when given) a log file.
    void OpenMonitor(const QString& stations, const QString& logPath = {}) {
        Trigger("liveMonitor");
        monitor = TopLevel<livemonitor::LiveMonitorWindow>();
        ASSERT_NE(monitor, nullptr);
        monitor->session().SetTimerDriven(false);
        monitor->session().SetClock([this] { return now; });
        QObject::connect(&monitor->session(), &MonitorSession::polled, monitor, [this] { ++rowsRecorded; });
        monitor->findChild<QLineEdit*>("stations")->setText(stations);
        monitor->findChild<QLineEdit*>("interval")->setText("1");
        monitor->findChild<QCheckBox*>("logEnabled")->setChecked(!logPath.isEmpty());
        monitor->findChild<QLineEdit*>("logPath")->setText(logPath);
    }
    void StartMonitor() {
        QSignalSpy started(&monitor->session(), &MonitorSession::started);
        ASSERT_TRUE(monitor->StartMonitor()) << LastMessage().toStdString();
        ASSERT_TRUE(RunEventsUntil([&] { return started.size() == 1; }, WaitMs)) << monitor->Status().toStdString();
    }
    // One poll of every station, a second after the previous one.
    void Poll() {
        now += 1000;
        QSignalSpy done(&monitor->session(), &MonitorSession::pollDone);
        monitor->session().Tick();
        ASSERT_TRUE(RunEventsUntil([&] { return done.size() == 1; }, WaitMs)) << monitor->Status().toStdString();
    }
    QString LastMessage() const {
        return window->messages.shown.empty() ? QString() : window->messages.shown.back().text;
    }
    // Polls until the monitor has seen the device go.
    void PollUntilLost() {
        for (int i = 0; i < 30 && !monitor->session().PortLost(); ++i) {
            now += 1000;
            monitor->session().Tick();
            RunEventsUntil([&] { return monitor->session().PortLost() || !monitor->session().Polling(); }, WaitMs);
        }
        ASSERT_TRUE(monitor->session().PortLost()) << monitor->Status().toStdString();
    }
    QTableWidgetItem* Cell(int stationIndex, int series, int column) {
        return monitor->table().item(stationIndex * RowsPerStation + series, column);
    }
    QString Text(int stationIndex, int series, int column) {
        auto* item = Cell(stationIndex, series, column);
        return item ? item->text() : QString();
    }
    static bool IsRed(const QTableWidgetItem* item) {
        const QColor colour = item->foreground().color();
        return colour.red() > 150 && colour.green() < 80 && colour.blue() < 80;
    }

    std::int64_t now = StartMs;
    int rowsRecorded = 0; // by the monitor's session: each is a row of its log
    LiveMonitorWindow* monitor = nullptr;
    QTemporaryDir dir;
};

TEST_F(LiveMonitorTest, TakesThePanelsPortShowsTheTableAndLogsEveryRow) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString log = dir.filePath("run.csv");
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1,5,2", log));
    ASSERT_NO_FATAL_FAILURE(StartMonitor());
    EXPECT_FALSE(PanelOpen()) << "the panel gave its port to the monitor";
    // The panel's Open says who holds the port instead of failing silently.
    const std::size_t shown = window->messages.shown.size();
    Press("cmdOpenPort");
    EXPECT_FALSE(PanelOpen());
    EXPECT_TRUE(MessageSince(shown).contains("实时监测")) << MessageSince(shown).toStdString();

    ASSERT_NO_FATAL_FAILURE(Poll());
    ASSERT_NO_FATAL_FAILURE(Poll());
    // Station 1 then 5, as given; both read their set temperatures (the second module's are 10 °C
    // higher).
    for (int s : {0, 1}) {
        const auto degrees = [&](int base) { return QString::number(base + 10 * s) + ".0"; };
        EXPECT_EQ(Text(s, 0, StationColumn), s == 0 ? "站1" : "站5");
        EXPECT_EQ(Text(s, 0, ChannelColumn), "CH1");
        EXPECT_EQ(Text(s, 0, ValueColumn), degrees(25));
        EXPECT_EQ(Text(s, 1, ValueColumn), degrees(60));
        EXPECT_EQ(Text(s, 3, MinColumn), degrees(150));
        EXPECT_EQ(Text(s, 3, MaxColumn), degrees(150));
        EXPECT_EQ(Text(s, 3, MeanColumn), degrees(150));
        EXPECT_EQ(Text(s, 8, ChannelColumn), "模块温度");
        EXPECT_FALSE(Text(s, 8, ValueColumn).isEmpty());
        EXPECT_EQ(Text(s, 2, ValueColumn), "断线");
        EXPECT_TRUE(IsRed(Cell(s, 2, ValueColumn)));
        EXPECT_FALSE(IsRed(Cell(s, 0, ValueColumn)));
    }
    // Station 2 never answers: marked, and nothing made up for it.
    EXPECT_TRUE(Text(2, 0, StationColumn).contains("无应答")) << Text(2, 0, StationColumn).toStdString();
    EXPECT_TRUE(IsRed(Cell(2, 0, StationColumn)));
    EXPECT_EQ(Text(2, 0, ValueColumn), "—");

    monitor->StopMonitor();
    EXPECT_FALSE(PanelOpen()) << "the monitor is a long extra: the panel is opened by hand";
    Press("cmdOpenPort");
    EXPECT_TRUE(PanelOpen());

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 2 * 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0].toStdString(), monitor::CsvHeader());
    for (int poll = 0; poll < 2; ++poll) {
        for (int s = 0; s < 3; ++s) {
            const QStringList fields = lines[1 + poll * 3 + s].split(',');
            ASSERT_EQ(fields.size(), 12) << lines[1 + poll * 3 + s].toStdString();
            EXPECT_EQ(QDateTime::fromString(fields[0], Qt::ISODateWithMs).toMSecsSinceEpoch(), StartMs + 1000 * (poll + 1));
            EXPECT_EQ(fields[1], QString::number(std::array{1, 5, 2}[static_cast<std::size_t>(s)]));
            EXPECT_EQ(fields[11], s == 2 ? "no answer" : "ok");
            if (s == 2) {
                EXPECT_EQ(fields.mid(2, 9).join(""), "") << "no answer: every value empty";
                continue;
            }
            EXPECT_EQ(fields[2].toDouble(), 25.0 + 10 * s);
            EXPECT_EQ(fields[3].toDouble(), 60.0 + 10 * s);
            EXPECT_EQ(fields[4], "") << "the open channel is an empty field";
            EXPECT_EQ(fields[5].toDouble(), 150.0 + 10 * s);
            EXPECT_EQ(fields[9].toDouble(), 350.0 + 10 * s);
        }
    }
}

// The process's time zone for one test (children inherit it), given back afterwards.
class TimeZoneForTest {
public:
    explicit TimeZoneForTest(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneForTest() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// The log's rows are mv61q-cli watch's rows: one poll of the same module (negative temperatures, an open
// channel, a station that does not answer) through both, in a zone half an hour off the hour behind UTC,
// gives the same header, the same fields and times of the same form with the same offset.
TEST_F(LiveMonitorTest, TheLogsRowsAreTheRowsOfWatch) {
    const TimeZoneForTest zone("Pacific/Marquesas"); // UTC-09:30 all year
    sim = std::make_unique<SimModule>(PinnedPort, ModuleOptions() << "--hot" << "2=-3.5" << "--hot" << "4=-0.5");
    ASSERT_FALSE(sim->devicePath().isEmpty()) << "the simulated module did not start";
    ASSERT_NO_FATAL_FAILURE(LoadWindow());
    const QString log = dir.filePath("run.csv");
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1,5,2", log));
    ASSERT_NO_FATAL_FAILURE(StartMonitor());
    ASSERT_NO_FATAL_FAILURE(Poll());
    monitor->StopMonitor(); // and the port is free
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);

    QProcess cli;
    cli.start(MV61Q_CLI_EXECUTABLE, {"--port", sim->devicePath(), "--station", "1,5,2", "--timeout", "3000", "--retries",
                                     "0", "--format", "csv", "watch", "--count", "1", "--interval", "0"});
    ASSERT_TRUE(cli.waitForFinished(120000)) << "mv61q-cli watch did not end";
    const QStringList watched = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    ASSERT_EQ(logged.size(), 4) << logged.join('\n').toStdString();
    ASSERT_EQ(watched.size(), 4) << watched.join('\n').toStdString() << cli.readAllStandardError().toStdString();
    EXPECT_EQ(logged[0].toStdString(), watched[0].toStdString()) << "the header";
    EXPECT_EQ(logged[1].toStdString(), "2027-01-14T22:30:01.000-09:30,1,25.0,-3.5,,-0.5,200.0,250.0,300.0,350.0,25.0,ok");
    const QRegularExpression localTime(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}-09:30$)"));
    for (int row = 1; row < 4; ++row) {
        EXPECT_TRUE(localTime.match(watched[row].section(',', 0, 0)).hasMatch()) << watched[row].toStdString();
        EXPECT_EQ(logged[row].section(',', 1).toStdString(), watched[row].section(',', 1).toStdString());
    }
    EXPECT_TRUE(logged[3].endsWith(",2,,,,,,,,,,no answer")) << logged[3].toStdString();
}

TEST_F(LiveMonitorTest, BadInputIsRefusedAndThePanelKeepsItsPort) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1"));
    const qsizetype before = Requests();
    const struct {
        const char* stations;
        const char* interval;
        bool log;
    } cases[] = {{"0", "1", false}, {"1,300", "1", false}, {"1-3,2", "1", false},
                 {"1", "0.1", false}, {"1", "abc", false}, {"1", "1", true}};
    for (const auto& c : cases) {
        monitor->findChild<QLineEdit*>("stations")->setText(c.stations);
        monitor->findChild<QLineEdit*>("interval")->setText(c.interval);
        monitor->findChild<QCheckBox*>("logEnabled")->setChecked(c.log); // with no file named
        const std::size_t shown = window->messages.shown.size();
        EXPECT_FALSE(monitor->StartMonitor()) << c.stations << " " << c.interval;
        EXPECT_FALSE(MessageSince(shown).isEmpty());
        EXPECT_FALSE(monitor->session().Running());
        EXPECT_TRUE(PanelOpen());
    }
    RunEventsFor(200);
    EXPECT_EQ(Requests(), before);
}

bool IsFifo(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

TEST_F(LiveMonitorTest, AFullDiskOrAFileThatCannotBeWrittenStopsTheLogNotTheMonitor) {
    QString readOnly = dir.filePath("locked/run.csv");
    if (geteuid() == 0) {
        // Permissions do not stop root; a read-only kernel attribute does.
        readOnly = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
        if (!QFile::exists(readOnly))
            GTEST_SKIP() << "no read-only file to try as root";
    } else {
        ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
        QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // No device and no FIFO is a log: refused without being opened (a FIFO would block the window).
    const QString fifo = dir.filePath("fifo.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct {
        QString path;
        const char* said;
        bool full;
    } cases[] = {{dir.filePath("full.csv"), "CSV记录已停止", true},
                 {readOnly, "CSV记录未能开始", false},
                 {"/dev/full", "CSV记录未能开始", false},
                 {fifo, "CSV记录未能开始", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_NO_FATAL_FAILURE(OpenMonitor("1", c.path));
        ASSERT_NO_FATAL_FAILURE(StartMonitor());
        std::optional<FileSizeLimit> full;
        if (c.full) // the header is written; the first row does not fit
            full.emplace(static_cast<rlim_t>(QFileInfo(c.path).size()) + 20);
        ASSERT_NO_FATAL_FAILURE(Poll());
        ASSERT_TRUE(RunEventsUntil([&] { return monitor->Status().contains(c.said); }, WaitMs))
            << monitor->Status().toStdString();
        EXPECT_TRUE(monitor->Status().contains(c.path)) << monitor->Status().toStdString();
        EXPECT_TRUE(monitor->Status().contains("监测继续"));
        EXPECT_FALSE(monitor->session().Log().Running());
        EXPECT_FALSE(monitor->findChild<QCheckBox*>("logEnabled")->isChecked()) << "记录CSV says what the log does";
        EXPECT_TRUE(monitor->Status().contains(c.said)) << "the reason stays shown";
        ASSERT_NO_FATAL_FAILURE(Poll());
        EXPECT_TRUE(monitor->session().Running());
        EXPECT_EQ(Text(0, 0, ValueColumn), "25.0");
        monitor->StopMonitor();
    }
    EXPECT_TRUE(IsFifo(fifo)) << "the FIFO is left as it was";
}

// The chart's PNG: saved whole to a file; a FIFO (whose opening would block) and a missing folder are
// refused with the reason.
TEST_F(LiveMonitorTest, ThePngExportSavesAFileAndRefusesWhatIsNoFile) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1"));
    ASSERT_NO_FATAL_FAILURE(StartMonitor());
    ASSERT_NO_FATAL_FAILURE(Poll());
    const QString fifo = dir.filePath("chart-fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(monitor->ExportPng(dir.filePath("chart.png")), QString());
    QFile png(dir.filePath("chart.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.read(4), QByteArray("\x89PNG"));
    EXPECT_TRUE(monitor->ExportPng(fifo).contains("FIFO")) << monitor->ExportPng(fifo).toStdString();
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_TRUE(monitor->ExportPng(dir.filePath("no/such/chart.png")).contains("does not exist"));
    monitor->StopMonitor();
}

// A poll that runs past the next poll's time (station 2 never answers; the test clock moves on by what
// its time-outs are said to take): the polls it overran are left out, the next one keeps to the
// interval's grid (the start + n s), the status line says how many were skipped, and the log holds only
// the polls made.
TEST_F(LiveMonitorTest, APollLongerThanTheIntervalSkipsPollsAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString log = dir.filePath("run.csv");
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1,2", log));
    ASSERT_NO_FATAL_FAILURE(StartMonitor());
    std::int64_t slowPoll = 0; // what station 2's time-outs take, on the test clock
    QObject::connect(&monitor->session(), &MonitorSession::polled, monitor, [&](int station) {
        if (station == 2)
            now += std::exchange(slowPoll, 0);
    });
    // A tick at `ms` after the start: whether it polled.
    const auto TickAt = [&](std::int64_t ms) {
        now = StartMs + ms;
        QSignalSpy done(&monitor->session(), &MonitorSession::pollDone);
        monitor->session().Tick();
        return monitor->session().Polling() && RunEventsUntil([&] { return done.size() == 1; }, WaitMs);
    };
    EXPECT_TRUE(TickAt(0));
    EXPECT_FALSE(monitor->Status().contains("跳过")) << monitor->Status().toStdString();

    slowPoll = 2500; // from +1 s to +3.5 s: the grid points at +2 s and +3 s are passed
    EXPECT_TRUE(TickAt(1000));
    EXPECT_TRUE(monitor->Status().contains("已跳过2次轮询")) << monitor->Status().toStdString();
    EXPECT_TRUE(monitor->Status().contains("正在监测")) << "the notice is told beside the rest";
    EXPECT_FALSE(TickAt(3999)) << "polled off the grid";
    EXPECT_TRUE(TickAt(4000)) << monitor->Status().toStdString();
    EXPECT_EQ(Text(0, 0, ValueColumn), "25.0");
    monitor->StopMonitor();

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<std::int64_t> times;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts).mid(1))
        if (line.section(',', 1, 1) == "1")
            times << QDateTime::fromString(line.section(',', 0, 0), Qt::ISODateWithMs).toMSecsSinceEpoch() - StartMs;
    EXPECT_EQ(times, (QList<std::int64_t>{0, 1000, 4000}));
}

// The module's device pinned by a link (as a /dev/serial/by-id name pins an adapter): the device the
// port stands for comes back at the link, whichever node it gets.
class ReplugTest : public LiveMonitorTest {
public:
    QStringList Module(const QString& id) const {
        QStringList options = ModuleOptions();
        options[options.indexOf("--id") + 1] = id;
        return options + QStringList{"--link", dir.filePath("com20")};
    }
    void Plug(const QString& id) {
        sim = std::make_unique<SimModule>(PinnedPort, Module(id));
        ASSERT_FALSE(sim->devicePath().isEmpty()) << "the simulated module did not start";
    }
    // Ticks (each one looks whether the device is back) until the monitor polls again.
    void TickUntilBack() {
        for (int i = 0; i < 60 && monitor->session().PortLost(); ++i) {
            now += 1000;
            monitor->session().Tick();
            RunEventsUntil([&] { return !monitor->session().PortLost(); }, 1000);
        }
        ASSERT_FALSE(monitor->session().PortLost()) << monitor->Status().toStdString();
    }
    // The status of every row of the running log, once its writer has written every row recorded.
    QStringList LogStatuses(const QString& log) {
        QStringList rows;
        RunEventsUntil([&] {
            QFile file(log);
            rows = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts).mid(1)
                                                  : QStringList();
            return rows.size() >= rowsRecorded;
        }, WaitMs);
        QStringList statuses;
        for (const QString& line : rows)
            statuses << line.section(',', 11);
        return statuses;
    }
};

TEST_F(ReplugTest, APulledDeviceIsReportedKeptAndWatchedAgainWhenBack) {
    ASSERT_NO_FATAL_FAILURE(Plug("4321"));
    ASSERT_NO_FATAL_FAILURE(LoadWindow());
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1"));
    ASSERT_NO_FATAL_FAILURE(StartMonitor());
    ASSERT_NO_FATAL_FAILURE(Poll());
    EXPECT_EQ(Text(0, 0, ValueColumn), "25.0");

    ASSERT_TRUE(sim->Stop());
    ASSERT_NO_FATAL_FAILURE(PollUntilLost());
    EXPECT_TRUE(monitor->Status().contains("串口已断开")) << monitor->Status().toStdString();
    // Polls while it is away: what was read stays, greyed with its age; the station is marked.
    now += 5000;
    ASSERT_NO_FATAL_FAILURE(Poll());
    const QString stale = Text(0, 0, ValueColumn);
    EXPECT_TRUE(stale.startsWith("25.0") && stale.contains("秒前")) << stale.toStdString();
    EXPECT_EQ(Cell(0, 0, ValueColumn)->foreground().color(), monitor->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_TRUE(Text(0, 0, StationColumn).contains("无应答"));
    EXPECT_EQ(Text(0, 0, MinColumn), "25.0");

    // The device comes back (the same module).
    ASSERT_NO_FATAL_FAILURE(Plug("4321"));
    ASSERT_NO_FATAL_FAILURE(TickUntilBack());
    EXPECT_TRUE(monitor->Status().contains("串口已恢复")) << monitor->Status().toStdString();
    ASSERT_NO_FATAL_FAILURE(Poll());
    EXPECT_EQ(Text(0, 0, ValueColumn), "25.0");
    EXPECT_EQ(Text(0, 0, StationColumn), "站1");
    // The trend kept the polls from before the loss.
    EXPECT_EQ(monitor->session().Trend().ValueNear(1, 0, StartMs + 1000, 100), 25.0f);
}

// The device comes back with another module behind it: said in the status line and the table, its rows
// marked in the log, until the first module is back.
TEST_F(ReplugTest, AnotherModuleBehindTheDeviceIsToldAndMarkedInTheLog) {
    const QString log = dir.filePath("run.csv");
    ASSERT_NO_FATAL_FAILURE(Plug("4321"));
    ASSERT_NO_FATAL_FAILURE(LoadWindow());
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1", log));
    ASSERT_NO_FATAL_FAILURE(StartMonitor());
    ASSERT_NO_FATAL_FAILURE(Poll());
    const struct {
        const char* id;
        const char* status;       // of the log's rows while it answers
        const char* said;         // in the status line
        const char* stationCell;
    } modules[] = {{"9999", "other module", "另一个模块在应答：站1 ID 9999（开始时是 ID 4321）", "站1\n另一模块"},
                   {"4321", "ok", "站1又由开始时的模块（ID 4321）应答", "站1"}};
    for (const auto& module : modules) {
        SCOPED_TRACE(module.id);
        ASSERT_TRUE(sim->Stop());
        ASSERT_NO_FATAL_FAILURE(PollUntilLost());
        ASSERT_NO_FATAL_FAILURE(Plug(module.id));
        ASSERT_NO_FATAL_FAILURE(TickUntilBack());
        ASSERT_NO_FATAL_FAILURE(Poll());
        ASSERT_NO_FATAL_FAILURE(Poll());
        EXPECT_TRUE(monitor->Status().contains(module.said)) << monitor->Status().toStdString();
        EXPECT_TRUE(monitor->Status().contains(module.id)) << monitor->Status().toStdString();
        EXPECT_EQ(Text(0, 0, StationColumn), module.stationCell);
        const QStringList statuses = LogStatuses(log);
        ASSERT_GE(statuses.size(), 2);
        EXPECT_EQ(statuses.mid(statuses.size() - 2), QStringList({module.status, module.status})) << statuses.join(';').toStdString();
    }
    const QStringList statuses = LogStatuses(log);
    EXPECT_EQ(statuses.front(), "ok");
    EXPECT_TRUE(statuses.contains("port lost")) << statuses.join(';').toStdString();
}

// Another device takes the port's number while the module is away (here another simulated module
// pinned to it): the monitor never opens it, and goes on waiting for the device it started with.
TEST_F(LiveMonitorTest, ADeviceThatTookThePortsNumberIsNotOpened) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenMonitor("1"));
    ASSERT_NO_FATAL_FAILURE(StartMonitor());
    ASSERT_NO_FATAL_FAILURE(Poll());
    ASSERT_TRUE(sim->Stop());
    ASSERT_NO_FATAL_FAILURE(PollUntilLost());

    QStringList options = ModuleOptions();
    options[options.indexOf("--id") + 1] = "9999";
    SimModule other(PinnedPort, options);
    ASSERT_FALSE(other.devicePath().isEmpty()) << "the other module did not start";
    for (int i = 0; i < 5; ++i) { // each tick while the port is lost looks for the device
        now += 1000;
        monitor->session().Tick();
        RunEventsFor(100);
    }
    EXPECT_TRUE(monitor->session().PortLost());
    EXPECT_TRUE(monitor->Status().contains("串口已断开")) << monitor->Status().toStdString();
    EXPECT_FALSE(other.Log().contains(" RX ")) << other.Log().toStdString();
}

} // namespace
} // namespace mv61q::testing
