// Appends entries to the main window's monitor pane, as a long session of requests and answers would,
// and prints how long the first and the last 1,000 appends took and how much memory the pane holds.
// The window is shown offscreen and its event loop runs after every batch, so layout and painting
// take place as in the program.

#include "fake_serial_library.h"
#include "frm_main.h"
#include "message_presenter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int Batch = 1000;

class SilentPresenter : public mv61q::MessagePresenter {
public:
    void Show(QWidget*, const QString&, const QString&, Icon) override {}
};

// CPU time of this thread: other processes on a busy machine do not count.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Heap bytes in use by the process.
double HeapMiB() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

struct Run {
    double firstWallMs, lastWallMs, firstCpuMs, lastCpuMs, heapMiB;
    long long characters;
    int paragraphs;
    bool caretAtEnd;
};

// One session: a fresh window, `entries` appends in batches, the event loop run after each batch.
Run AppendEntries(int entries, bool curve) {
    mv61q::testing::FakeSerialLibrary library;
    mv61q::testing::FakeTickClock clock;
    SilentPresenter messages;
    mv61q::frmMain window(library, clock, messages);
    window.show();
    QApplication::processEvents();
    auto* monitor = window.control<QPlainTextEdit>("txtMonitor");

    const QString sent = QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02");
    const QString received = QStringLiteral("接收: \r\n01 03 02 00 FA 38 07");
    const double heapBefore = HeapMiB();
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    for (int done = 0; done < entries;) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMs();
        for (int i = 0; i < Batch && done < entries; ++i, ++done)
            window.AppendMonitor(done % 2 == 0 ? sent : received);
        QApplication::processEvents();
        cpuMs.push_back(ThreadCpuMs() - cpuStart);
        wallMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (curve)
        for (std::size_t b : {0, 1, 2, 5, 10, 25, 50, 75, 97, 98, 99})
            if (b < cpuMs.size())
                std::printf("  batch %zu: %.1f ms CPU\n", b, cpuMs[b]);
    const QTextDocument* document = monitor->document();
    Run run{wallMs.front(),         wallMs.back(),
            cpuMs.front(),          cpuMs.back(),
            HeapMiB() - heapBefore, document->characterCount(),
            document->blockCount(), monitor->textCursor().position() == document->characterCount() - 1};
    window.close();
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int entries = 100000;
    int runs = 3;
    bool curve = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--entries") == 0)
            entries = std::max(2 * Batch, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--curve") == 0)
            curve = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("monitor pane: %d entries appended in batches of %d, the event loop run after each batch; "
                "%d sessions\n",
                entries, Batch, runs);
    std::vector<Run> sessions;
    for (int r = 0; r < runs; ++r) {
        const Run run = AppendEntries(entries, curve);
        std::printf("session %d: first %d %6.1f ms (CPU %6.1f)   last %d %6.1f ms (CPU %6.1f)\n", r + 1,
                    Batch, run.firstWallMs, run.firstCpuMs, Batch, run.lastWallMs, run.lastCpuMs);
        sessions.push_back(run);
    }
    const auto median = [&](double Run::*field) {
        std::vector<double> values;
        for (const Run& run : sessions)
            values.push_back(run.*field);
        return Median(values);
    };
    const double firstWall = median(&Run::firstWallMs), lastWall = median(&Run::lastWallMs);
    const double firstCpu = median(&Run::firstCpuMs), lastCpu = median(&Run::lastCpuMs);
    std::printf("median: first %d %.1f ms, last %d %.1f ms: last/first %.2f wall clock, %.2f thread CPU "
                "(goal <= 1.5)\n",
                Batch, firstWall, Batch, lastWall, lastWall / firstWall, lastCpu / firstCpu);
    const Run& one = sessions.front();
    std::printf(
        "pane after one session: %lld characters in %d paragraphs; heap held: %.1f MiB (%.0f bytes per "
        "entry); caret at the end: %s\n",
        one.characters, one.paragraphs, one.heapMiB, one.heapMiB * 1024 * 1024 / entries,
        one.caretAtEnd ? "yes" : "NO");
    return 0;
}
