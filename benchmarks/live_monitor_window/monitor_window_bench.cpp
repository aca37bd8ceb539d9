// Feeds a day of polls (8 stations × 8 channels + module, one poll a second: about 5.5 million channel
// samples) into the live monitor's window offscreen, then prints the memory the process grew by, the
// time to redraw the trend chart at a 24 h span with every series shown (building the columns and
// painting them), the time to update the table, and the longest stall of the event loop while the CSV
// log takes a row every 20 ms for a few seconds (the table and chart updating once a second meanwhile,
// at the 24 h span). Beside the wall times it prints the GUI thread's own CPU time for each part (the
// chart without its curves, the once-a-second update, the window's repaint, the CPU time spent inside
// the longest gap): on a busy machine a wall time also holds the time the thread waited for a core.

#include "bench_clock.h"
#include "live_monitor_window.h"
#include "message_presenter.h"
#include "port_arbiter.h"
#include "process_memory.h"
#include "trend_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace mv61q;
using mv61q::bench::Clock;
using mv61q::bench::Ms;
using mv61q::bench::ThreadCpuMs;

namespace {

class SilentPresenter : public MessagePresenter {
public:
    void Show(QWidget*, const QString&, const QString& text, Icon) override {
        std::printf("  (the window said: %s)\n", qPrintable(text));
    }
};

using mv61q::bench::RssKiB;


monitor::PollSample Sample(std::int64_t timeMs, int station, long i) {
    monitor::PollSample sample;
    sample.timeMs = timeMs;
    sample.station = station;
    sample.status = monitor::PollStatus::Ok;
    for (int s = 0; s < monitor::SeriesPerStation; ++s)
        sample.raw[static_cast<std::size_t>(s)] =
            static_cast<std::int16_t>(250 + 100 * s + 30 * std::sin(static_cast<double>(i) / 600.0 + s));
    // Channel 3 of station 2 opens for a while every hour: gaps in the chart.
    if (station == 2 && i % 3600 < 300)
        sample.raw[2] = -2048;
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int hours = 24;
    int stations = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--hours") == 0)
            hours = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--stations") == 0)
            stations = std::atoi(argv[i + 1]);
    }
    PortArbiter arbiter;
    SilentPresenter messages;
    livemonitor::LiveMonitorWindow window(arbiter, messages, [] { return PanelChoiceResult{}; });
    window.resize(1280, 900);
    window.show();
    std::vector<std::uint8_t> list;
    for (int s = 1; s <= stations; ++s)
        list.push_back(static_cast<std::uint8_t>(s));
    window.trend().SetStations(list);
    // The table shows the stations a run was started with: a run on a port that cannot be opened
    // leaves them, and the polls are then fed by hand.
    window.session().SetTimerDriven(false);
    window.session().Start({QStringLiteral("/nonexistent/mv61q-bench-port"), {}, list, 1000, false});
    while (window.session().Running())
        QCoreApplication::processEvents();

    const long polls = static_cast<long>(hours) * 3600;
    const std::int64_t start = 1'700'000'000'000;
    const long rssBefore = RssKiB();
    const auto fillStart = Clock::now();
    for (long i = 0; i < polls; ++i)
        for (int station = 1; station <= stations; ++station)
            window.session().Add(Sample(start + i * 1000, station, i));
    std::printf("live monitor window: %d h of %d stations polled every second, %ld channel samples\n", hours,
                stations, polls * stations * 8);
    std::printf("  fed in %.0f ms\n", Ms(Clock::now() - fillStart));
    std::printf("  memory: trend store %.1f MiB; the process grew by %.1f MiB (goal < 200 MB)\n",
                static_cast<double>(window.session().Trend().MemoryBytes()) / (1 << 20),
                static_cast<double>(RssKiB() - rssBefore) / 1024.0);

    window.trend().SetSpanMs(24LL * 3600 * 1000);
    QImage canvas(window.trend().size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> redraw;
    std::vector<double> columns;
    std::vector<double> cpu;
    for (int run = 0; run < 9; ++run) {
        const double cpu0 = ThreadCpuMs();
        const auto t0 = Clock::now();
        window.trend().Refresh();
        const auto t1 = Clock::now();
        QPainter painter(&canvas);
        window.trend().render(&painter);
        painter.end();
        redraw.push_back(Ms(Clock::now() - t0));
        cpu.push_back(ThreadCpuMs() - cpu0);
        columns.push_back(Ms(t1 - t0));
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(redraw.begin(), redraw.end());
    std::sort(columns.begin(), columns.end());
    std::printf("  of which building the columns and setting the axes: median %.1f ms; the redraw's own CPU time: "
                "median %.1f ms\n",
                columns[columns.size() / 2], cpu[cpu.size() / 2]);
    std::printf("  chart redraw at a 24 h span, %d series, %dx%d px (columns + paint): median %.1f ms, worst %.1f ms "
                "(goal < 30 ms)\n",
                stations * 8, canvas.width(), canvas.height(), redraw[redraw.size() / 2], redraw.back());

    // Where the redraw's time goes: the chart with every series hidden (axes, grid, legend) against
    // the whole chart, and the window's once-a-second update (table and columns) and repaint.
    const auto cpuMedian = [&](auto&& work) {
        std::vector<double> times;
        for (int run = 0; run < 9; ++run) {
            const double cpu0 = ThreadCpuMs();
            work();
            times.push_back(ThreadCpuMs() - cpu0);
        }
        std::sort(times.begin(), times.end());
        return std::pair{times[times.size() / 2], times.back()};
    };
    const auto renderChart = [&] {
        QPainter painter(&canvas);
        window.trend().render(&painter);
    };
    QImage windowCanvas(window.size(), QImage::Format_ARGB32_Premultiplied);
    const auto [update, updateWorst] = cpuMedian([&] { emit window.session().pollDone(); });
    const auto [repaint, repaintWorst] = cpuMedian([&] {
        QPainter painter(&windowCanvas);
        window.render(&painter);
    });
    for (const int station : list)
        for (int channel = 1; channel <= 8; ++channel)
            window.trend().SetSeriesVisible(station, channel, false);
    const auto [bare, bareWorst] = cpuMedian(renderChart);
    for (const int station : list)
        for (int channel = 1; channel <= 8; ++channel)
            window.trend().SetSeriesVisible(station, channel, true);
    std::printf("  CPU, median (worst): the chart painted without its curves %.1f (%.1f) ms; the once-a-second "
                "update (table and chart columns) %.1f (%.1f) ms; repainting the whole window %.1f (%.1f) ms\n",
                bare, bareWorst, update, updateWorst, repaint, repaintWorst);

    // The log writes while the window goes on: a row every 20 ms, the event loop's longest gap measured
    // by a 1 ms timer.
    QTemporaryDir dir;
    QString error;
    if (!window.session().StartLog({dir.filePath("bench.csv"), false}, &error)) {
        std::printf("cannot start the log: %s\n", qPrintable(error));
        return 1;
    }
    long row = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        for (int station = 1; station <= stations; ++station)
            window.session().Add(Sample(start + (polls + row) * 1000, station, polls + row));
        ++row;
        // Once a second of rows, the window updates its table and chart as after a real poll.
        if (row % 50 == 0)
            emit window.session().pollDone();
    });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    // The GUI thread's own CPU time in each gap: on a busy machine a long gap may be time the thread
    // waited for a core, not work it did.
    double lastCpu = 0;
    double worstCpu = 0;
    double cpuInWorst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpuNow = ThreadCpuMs();
        if (last != 0) {
            if (now - last > worst)
                cpuInWorst = cpuNow - lastCpu;
            worst = std::max(worst, now - last);
            worstCpu = std::max(worstCpu, cpuNow - lastCpu);
        }
        last = now;
        lastCpu = cpuNow;
    });
    feed.start(20);
    probe.start(1);
    QTimer::singleShot(4000, &app, &QApplication::quit);
    app.exec();
    window.session().StopLog();
    std::printf("  csv log: %ld polls of %d stations written in 4 s; longest event-loop gap %.1f ms "
                "(1 ms probe; goal: no stall over 16 ms)\n",
                row, stations, static_cast<double>(worst) / 1e6);
    std::printf("  the GUI thread's CPU time in that gap %.1f ms; the most CPU time it spent between two probes "
                "%.1f ms\n",
                cpuInWorst, worstCpu);
    return 0;
}
