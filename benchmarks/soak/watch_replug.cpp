// `mv61q-cli watch` across unplug/replug cycles of the simulated module's device: the simulator is stopped
// (its device and link vanish, as a pulled adapter's do) and started again on the same link, N times.
// Checks that every row written before each unplug is still in the CSV file at the end, that each gap is
// marked ("port lost", then "port back"), that polling resumes every time and that every "ok" row shows
// the module's values. Prints the figures, with the watching process's memory and descriptors at the
// first and the last cycle; exits 1 when an invariant breaks, so that a short run serves as a test.
//
//   watch_replug [--cycles N]      (default 50)
//
// The recorder under test is one struct (CliWatch): another poller that writes rows to a file, such as
// the live monitor's log, can be put through the same cycles by a second one.

#include "child_process.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using mv61q::sim::test::ChildProcess;
using mv61q::sim::test::ReadTextFile;

// Waits (generously: the machine may be busy) until `done` holds.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

long long CountEnding(const std::string& text, const std::string& end) {
    const auto lines = Lines(text);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(end); });
}

long long StatusKiB(pid_t pid, const char* field) {
    std::istringstream in(ReadTextFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field))
            return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

long long Descriptors(pid_t pid) {
    long long count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// mv61q-cli watch writing CSV rows to a file.
struct CliWatch {
    CliWatch(const std::string& port, const std::string& csv, const std::string& err)
        : csv(csv), process({MV61Q_CLI_EXECUTABLE, "--port", port, "--timeout", "1000", "--format", "csv", "watch",
                             "--interval", "0.2", "--output", csv},
                            err) {}
    std::string Rows() const { return ReadTextFile(csv); }
    int Stop() {
        process.Signal(SIGTERM);
        return process.Wait(60s).value_or(-1);
    }
    std::string csv;
    ChildProcess process;
};

} // namespace

int main(int argc, char** argv) {
    int cycles = 50;
    if (argc == 3 && std::string(argv[1]) == "--cycles")
        cycles = std::max(1, std::atoi(argv[2]));
    else if (argc != 1) {
        std::fprintf(stderr, "usage: watch_replug [--cycles N]\n");
        return 2;
    }
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    const std::string link = base + "/module";
    int started = 0;
    const auto startSim = [&] {
        auto sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{MV61Q_SIM_EXECUTABLE, "--steady", "--exit-with-parent", "--link", link},
            base + "/sim-" + std::to_string(++started) + ".log");
        return sim->ReadLine(60s) ? std::move(sim) : nullptr;
    };
    auto sim = startSim();
    if (!sim) {
        std::fprintf(stderr, "watch_replug: mv61q-sim did not start\n");
        return 1;
    }
    CliWatch watch(link, base + "/rows.csv", base + "/watch.err");
    const auto ok = [&] { return CountEnding(watch.Rows(), ",ok"); };

    std::vector<std::string> beforeUnplug; // the file as it was right before each unplug
    int resumed = 0;
    long long rssFirst = -1, fdFirst = -1;
    const auto startedAt = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const long long rows = ok();
        if (!WaitFor([&] { return ok() >= rows + 3; }))
            break;
        if (cycle == 1) {
            rssFirst = StatusKiB(watch.process.pid(), "VmRSS:");
            fdFirst = Descriptors(watch.process.pid());
        }
        beforeUnplug.push_back(watch.Rows());
        sim->Signal(SIGTERM);
        sim->Wait(60s);
        sim.reset(); // unplugged
        if (!WaitFor([&] { return CountEnding(watch.Rows(), ",port lost") >= cycle; }))
            break;
        const long long atLoss = ok();
        sim = startSim(); // plugged in again
        if (!sim || !WaitFor([&] { return CountEnding(watch.Rows(), ",port back") >= cycle && ok() > atLoss; }))
            break;
        ++resumed;
        if (cycle % 10 == 0)
            std::fprintf(stderr, "watch_replug: %d of %d cycles\n", cycle, cycles);
    }
    const long long rssLast = StatusKiB(watch.process.pid(), "VmRSS:");
    const long long fdLast = Descriptors(watch.process.pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    const int status = watch.Stop();
    const std::string rows = watch.Rows();

    long long kept = 0;
    for (const std::string& snapshot : beforeUnplug)
        kept += rows.compare(0, snapshot.size(), snapshot) == 0 ? 1 : 0;
    long long wrong = 0;
    for (const std::string& line : Lines(rows))
        if (line.ends_with(",ok") && line.find(",1,25.0,60.0,100.0,150.0,200.0,250.0,300.0,350.0,25.0,ok") == std::string::npos)
            ++wrong;

    std::printf("mv61q-cli watch across unplug/replug of the simulated module (%.0f s)\n", seconds);
    std::printf("  polling resumed:       %d of %d cycles (goal all)\n", resumed, cycles);
    std::printf("  rows before unplugs:   kept in %lld of %zu snapshots (goal all)\n", kept, beforeUnplug.size());
    std::printf("  gaps marked:           %lld 'port lost', %lld 'port back'\n", CountEnding(rows, ",port lost"),
                CountEnding(rows, ",port back"));
    std::printf("  rows:                  %lld ok, %lld with a wrong value (goal 0)\n", CountEnding(rows, ",ok"), wrong);
    std::printf("  watch's memory (RSS):  %lld KiB after the first cycle, %lld KiB at the end\n", rssFirst, rssLast);
    std::printf("  watch's descriptors:   %lld after the first cycle, %lld at the end\n", fdFirst, fdLast);
    std::printf("  watch's exit status:   %d (goal 0)\n", status);
    const bool held = resumed == cycles && kept == static_cast<long long>(beforeUnplug.size()) && wrong == 0 &&
                      status == 0 && fdFirst == fdLast;
    std::printf("  invariants: %s\n", held ? "held" : "BROKEN");
    if (!held)
        std::fprintf(stderr, "--- watch's standard error ---\n%s", ReadTextFile(base + "/watch.err").c_str());
    return held ? 0 : 1;
}
