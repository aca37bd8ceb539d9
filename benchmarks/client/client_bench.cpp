// mv61q-cli against the simulated module, beside mbpoll (a Modbus master of others) in the same run:
// - transactions: N rows of `watch --interval 0` against N polls of `mbpoll -l 10` (its shortest period);
// - on a wire paced as at 9600 baud: time per row against the wire time of its frames;
// - one `read temperatures` process against one `mbpoll -1`: wall time and CPU time (user + system) of each;
// - a bus scan of stations 1-247 at 9600 with three modules present (needs mv61q-sim --stations).
// Prints figures; it asserts nothing.
//
//   client_bench [--reads N] [--runs N] [--only single] [--cli PATH]
//   (defaults: 1000 reads, 20 single runs, every part, the build's mv61q-cli; --cli measures another build's)

#include "child_process.h"
#include "line_codes.h"
#include "requests.h"
#include "timeouts.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using mv61q::sim::test::ChildProcess;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string g_logDir;
std::string g_cli = MV61Q_CLI_EXECUTABLE;

// CPU time (user + system) of the children reaped so far.
double ChildrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The simulated module; its first line is the device path (or URL).
struct Sim {
    explicit Sim(Strings options) {
        static int started = 0;
        Strings argv{MV61Q_SIM_EXECUTABLE, "--steady", "--exit-with-parent"};
        argv.insert(argv.end(), options.begin(), options.end());
        process = std::make_unique<ChildProcess>(argv, g_logDir + "/sim-" + std::to_string(++started) + ".log");
        path = process->ReadLine(20s).value_or("");
    }
    ~Sim() {
        process->Signal(SIGTERM);
        process->Wait(10s);
    }
    std::unique_ptr<ChildProcess> process;
    std::string path;
};

struct Timed {
    double ms = 0;
    double cpuMs = 0; // of the program itself, once it has ended
    std::string out;
    int status = -1;
};

Timed Run(const Strings& argv, std::chrono::milliseconds limit = 600s) {
    const auto start = Clock::now();
    const double cpuBefore = ChildrenCpuMs();
    ChildProcess child(argv, g_logDir + "/run.err");
    Timed timed;
    timed.out = child.ReadAll(limit);
    timed.status = child.Wait(10s).value_or(-1);
    timed.ms = Ms(Clock::now() - start);
    timed.cpuMs = ChildrenCpuMs() - cpuBefore;
    return timed;
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// mbpoll polling every 10 ms until it has polled `polls` times; the time from its start.
double MbpollPolls(const std::string& device, int polls) {
    const auto start = Clock::now();
    ChildProcess child({"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-0", "-a", "1", "-r", "40", "-c", "8", "-l",
                        "10", device},
                       g_logDir + "/mbpoll.err");
    std::size_t seen = 0;
    while (seen < static_cast<std::size_t>(polls)) {
        const auto line = child.ReadLine(30s);
        if (!line)
            break;
        if (line->rfind("[47]:", 0) == 0) // the last register of a poll
            ++seen;
    }
    const double ms = Ms(Clock::now() - start);
    child.Signal(SIGINT);
    child.Wait(10s);
    return seen == static_cast<std::size_t>(polls) ? ms : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// "median (min-max)" of a series of milliseconds.
std::string Spread(const std::vector<double>& values) {
    if (values.empty())
        return "-";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f ms (%.1f-%.1f)", Median(values), *low, *high);
    return text;
}

void Transactions(int reads) {
    Sim sim({});
    const Timed watch = Run({g_cli, "--port", sim.path, "watch", "--interval", "0", "--count", std::to_string(reads)});
    const std::size_t rows = Count(watch.out, "| module");
    const double mbpoll = MbpollPolls(sim.path, reads);
    // Each row of watch is two transactions: the eight temperatures, then the module temperature.
    const double ours = watch.ms / static_cast<double>(2 * rows);
    const double theirs = mbpoll / reads;
    std::printf("transactions on a pseudo-terminal (%d reads):\n", reads);
    std::printf("  mv61q-cli watch --interval 0: %zu rows in %.0f ms = %.2f ms per transaction (%.2f ms per row)\n",
                rows, watch.ms, ours, watch.ms / static_cast<double>(rows));
    std::printf("  mbpoll -l 10:                 %d polls in %.0f ms = %.2f ms per transaction\n", reads, mbpoll,
                theirs);
    std::printf("  ratio ours / mbpoll per transaction: %.2f (goal <= 0.5)\n\n", ours / theirs);
}

void PacedWire(int reads) {
    Sim sim({"--pace"});
    const mv61q::LineCodes line{};
    const auto wire = mv61q::client::WireTime(line, mv61q::ReadRegisters(1, 0x28, 8)) +
                      mv61q::client::WireTime(line, mv61q::ReadRegisters(1, 0x20, 1));
    const double wireMs = std::chrono::duration<double, std::milli>(wire).count();
    const Timed watch = Run({g_cli, "--port", sim.path, "watch", "--interval", "0", "--count", std::to_string(reads)});
    const std::size_t rows = Count(watch.out, "| module");
    const double perRow = watch.ms / static_cast<double>(rows);
    std::printf("on a wire paced as at 9600 baud (%zu rows, each: read 8 temperatures + read module temperature):\n",
                rows);
    std::printf("  %.2f ms per row; wire time of its four frames %.2f ms; ratio %.2f (goal <= 1.2)\n\n", perRow,
                wireMs, perRow / wireMs);
}

// Alternately, so that both see the same load.
void SingleProcess(int runs) {
    Sim sim({});
    struct Series {
        std::vector<double> wall, cpu;
        int failed = 0;
        void Add(const Timed& run) {
            wall.push_back(run.ms);
            cpu.push_back(run.cpuMs);
            failed += run.status != 0;
        }
    } ours, theirs;
    for (int i = 0; i < runs; ++i) {
        ours.Add(Run({g_cli, "--port", sim.path, "read", "temperatures"}));
        theirs.Add(Run({"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-0", "-1", "-a", "1", "-r", "40", "-c", "8",
                        sim.path}));
    }
    std::printf("one process reading the eight temperatures, %d runs each, median (min-max):\n", runs);
    std::printf("  %-30s wall %s   CPU %s%s\n", "mv61q-cli read temperatures:", Spread(ours.wall).c_str(),
                Spread(ours.cpu).c_str(), ours.failed ? "   SOME RUNS FAILED" : "");
    std::printf("  %-30s wall %s   CPU %s%s\n", "mbpoll -1:", Spread(theirs.wall).c_str(), Spread(theirs.cpu).c_str(),
                theirs.failed ? "   SOME RUNS FAILED" : "");
    std::printf("  goal: ours CPU <= 5 ms, wall no slower than mbpoll's\n\n");
}

void BusScan() {
    const Timed help = Run({MV61Q_SIM_EXECUTABLE, "--help"});
    if (help.out.find("--stations") == std::string::npos) {
        std::printf("bus scan: skipped, this mv61q-sim cannot simulate several modules on one line (--stations)\n");
        return;
    }
    Sim sim({"--stations", "17,100,247", "--id", "500", "--pace"});
    const Timed scan = Run({g_cli, "--port", sim.path, "scan"});
    std::printf("bus scan of stations 1-247 at 9600 (wire paced), three modules present, default time-outs:\n");
    std::printf("  %.1f s (goal < 15 s); found:\n%s\n", scan.ms / 1000, scan.out.c_str());
}

} // namespace

int main(int argc, char** argv) {
    int reads = 1000;
    int runs = 20;
    bool onlySingle = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reads") == 0)
            reads = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--only") == 0 && std::strcmp(argv[i + 1], "single") == 0)
            onlySingle = true;
        else if (std::strcmp(argv[i], "--cli") == 0)
            g_cli = argv[i + 1];
    }
    QTemporaryDir home; // nothing reaches the user's settings
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    g_logDir = home.path().toStdString();
    if (onlySingle) {
        SingleProcess(runs);
        return 0;
    }
    Transactions(reads);
    PacedWire(std::max(10, reads / 10));
    SingleProcess(runs);
    BusScan();
    return 0;
}
