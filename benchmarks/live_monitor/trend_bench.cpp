// Fills the trend store with a day of polls (8 stations × 8 channels + module, one poll a second),
// then prints the memory it holds, the time to build 1,000 columns per series for every station at a
// 24 h span (what a chart redraw needs), and how long appending a row to the CSV log takes on the
// caller's thread (the window's, in the program) at the median and the worst.

#include "bench_clock.h"
#include "process_memory.h"
#include "csv_log.h"
#include "trend_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace mv61q::monitor;
using mv61q::bench::Clock;
using mv61q::bench::Ms;
using mv61q::bench::ThreadCpuMs;

namespace {

using mv61q::bench::RssKiB;

// Gives the same values on every run. The series lie 100 raw units apart and swing by 30 either
// way, with a period of about 3,770 polls: at i = 0 series 0 is 250 and series 1 is 350 + 30 ×
// sin(1), cut to 375.
PollSample Sample(std::int64_t timeMs, int station, long i) {
    PollSample sample;
    sample.timeMs = timeMs;
    sample.station = station;
    sample.status = PollStatus::Ok;
    for (int s = 0; s < SeriesPerStation; ++s)
        sample.raw[static_cast<std::size_t>(s)] =
            static_cast<std::int16_t>(250 + 100 * s + 30 * std::sin(static_cast<double>(i) / 600.0 + s));
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int hours = 24;
    int stations = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--hours") == 0)
            hours = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--stations") == 0)
            stations = std::atoi(argv[i + 1]);
    }
    const long polls = static_cast<long>(hours) * 3600;
    const std::int64_t start = 1'700'000'000'000;
    // Taken before the store exists, so the growth printed later includes all it allocates.
    const long rssBefore = RssKiB();

    TrendStore store;
    const auto fillStart = Clock::now();
    // Time is the outer loop, so the stations' polls arrive interleaved and each station's times
    // only rise, as in live polling.
    for (long i = 0; i < polls; ++i)
        for (int station = 1; station <= stations; ++station)
            store.Add(Sample(start + i * 1000, station, i));
    const auto fillTime = Clock::now() - fillStart;
    // Counts the eight channels and leaves out the module's series: 86,400 × 8 × 8 = 5,529,600 for
    // the defaults.
    const long samples = polls * stations * 8;
    std::printf("trend store: %d h of %d stations, %ld polls, %ld channel samples\n", hours, stations,
                polls * stations, samples);
    std::printf("  filled in %.0f ms (%.2f us per poll)\n", Ms(fillTime), Ms(fillTime) * 1000 / (polls * stations));
    std::printf("  memory held by the store: %.1f MiB (process RSS grew by %.1f MiB)\n",
                static_cast<double>(store.MemoryBytes()) / (1 << 20),
                static_cast<double>(RssKiB() - rssBefore) / 1024.0);

    std::vector<double> viewMs;
    for (int run = 0; run < 7; ++run) {
        const auto t0 = Clock::now();
        std::size_t columns = 0;
        // Each call builds the columns of all the station's series, though only the first series'
        // are counted. The sum serves as a check: an empty result ends the run with 1 rather than
        // print a time for no work.
        for (int station = 1; station <= stations; ++station)
            columns += store.View(station, start, start + polls * 1000, 1000)[0].size();
        viewMs.push_back(Ms(Clock::now() - t0));
        if (columns == 0)
            return 1;
    }
    std::sort(viewMs.begin(), viewMs.end());
    std::printf("  columns for a 24 h span, 1000 per series, all %d stations: median %.1f ms, worst %.1f ms\n",
                stations, viewMs[viewMs.size() / 2], viewMs.back());

    QTemporaryDir dir;
    CsvLog log;
    QString error;
    if (!log.Start({dir.filePath("bench.csv"), false}, &error)) {
        std::printf("cannot start the log: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> appendUs;
    std::vector<double> appendCpuUs;
    for (long i = 0; i < 20000; ++i) {
        const auto t0 = Clock::now();
        // The CPU reading lies inside the wall-time one, so the wall figure also holds the clock
        // calls and a push_back. Building the sample counts in both.
        const double cpu0 = ThreadCpuMs() * 1000;
        log.Append(Sample(start + i * 1000, 1 + static_cast<int>(i % 8), i));
        appendCpuUs.push_back(ThreadCpuMs() * 1000 - cpu0);
        appendUs.push_back(Ms(Clock::now() - t0) * 1000);
    }
    // Stopping comes after the last reading, so whatever it waits for is in neither series.
    log.Stop();
    // Sorting lets the figures be read by index: of 20,000 values the median is at 10,000, p99 at
    // 19,800 and the worst is last.
    for (auto* figures : {&appendUs, &appendCpuUs})
        std::sort(figures->begin(), figures->end());
    std::printf("csv log: 20000 rows appended on the caller's thread: median %.1f us, p99 %.1f us, worst %.1f us "
                "(its own CPU time: median %.1f us, worst %.1f us; the rest is waiting for the processor)\n",
                appendUs[appendUs.size() / 2], appendUs[appendUs.size() * 99 / 100], appendUs.back(),
                appendCpuUs[appendCpuUs.size() / 2], appendCpuUs.back());
    return 0;
}
