// Pollers that write rows to a CSV file, across unplug/replug cycles of the simulated module's device:
// the simulator is stopped (its device and link vanish, as a pulled adapter's do) and started again on
// the same link, N times. Two recorders go through the cycles, one after the other (one port, one
// holder): `mv61q-cli watch` and the live monitor's window (live_monitor_recorder: offscreen, its CSV log
// on). For each it checks that every row written before each unplug is still in the file at the end,
// that each gap is marked the way that recorder marks it, that polling resumes every time and that every
// row with values shows the module's values. Prints the figures per recorder, with the recording
// process's memory and descriptors at the first and the last cycle; exits 1 when an invariant breaks, so
// that a short run serves as a test.
//
//   watch_replug [--cycles N] [--recorder cli|monitor|both]      (default: 50 cycles, both)

#include "child_process.h"
#include "process_memory.h"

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

long long StatusKiB(pid_t pid, const char* field) {
    std::istringstream in(ReadTextFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field))
            return std::stoll(line.substr(std::strlen(field)));
    return -1;
}


std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    if (line.ends_with(','))
        fields.emplace_back();
    return fields;
}

// How a recorder's file marks the gaps: how many times it marked the port lost, and how many of those
// gaps it marked as over.
struct Gaps {
    long long lost = 0;
    long long back = 0;
};

// A program polling the module and writing CSV rows to a file until SIGTERM.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual const char* Name() const = 0;
    // A row with the module's values in it (whether right or not).
    virtual bool ValueRow(const std::string& line) const = 0;
    // A value row showing exactly what the simulated module holds.
    virtual bool RightRow(const std::string& line) const = 0;
    virtual Gaps GapsIn(const std::vector<std::string>& lines) const = 0;

    std::string Rows() const { return ReadTextFile(m_csv); }
    long long ValueRows() const {
        const auto lines = Lines(Rows());
        return std::count_if(lines.begin(), lines.end(), [this](const std::string& l) { return ValueRow(l); });
    }
    Gaps GapsNow() const { return GapsIn(Lines(Rows())); }
    pid_t Pid() const { return m_process.pid(); }
    std::string Errors() const { return ReadTextFile(m_err); }
    int Stop() {
        m_process.Signal(SIGTERM);
        return m_process.Wait(60s).value_or(-1);
    }

protected:
    Recorder(const std::vector<std::string>& argv, std::string csv, std::string err)
        : m_csv(std::move(csv)), m_err(std::move(err)), m_process(argv, m_err) {}

private:
    std::string m_csv;
    std::string m_err;
    ChildProcess m_process;
};

// mv61q-cli watch: "...,ok" rows; a gap is a "port lost" row, its end a "port back" row.
class CliWatch : public Recorder {
public:
    CliWatch(const std::string& port, const std::string& csv, const std::string& err)
        : Recorder({MV61Q_CLI_EXECUTABLE, "--port", port, "--timeout", "1000", "--format", "csv", "watch",
                    "--interval", "0.2", "--output", csv},
                   csv, err) {}
    const char* Name() const override { return "mv61q-cli watch"; }
    bool ValueRow(const std::string& line) const override { return line.ends_with(",ok"); }
    bool RightRow(const std::string& line) const override {
        return line.find(",1,25.0,60.0,100.0,150.0,200.0,250.0,300.0,350.0,25.0,ok") != std::string::npos;
    }
    Gaps GapsIn(const std::vector<std::string>& lines) const override {
        Gaps gaps;
        for (const std::string& line : lines) {
            gaps.lost += line.ends_with(",port lost") ? 1 : 0;
            gaps.back += line.ends_with(",port back") ? 1 : 0;
        }
        return gaps;
    }
};

// The live monitor's log: time,station,ch1..ch8,module,status; a poll missed while the port is away is a
// row of empty values with its status ("port lost", "no answer"), so a gap is a run of such rows, over
// when a row with values follows.
class LiveMonitor : public Recorder {
public:
    LiveMonitor(const std::string& port, const std::string& csv, const std::string& err)
        : Recorder({MV61Q_MONITOR_RECORDER, "--port", port, "--log", csv, "--stations", "1", "--interval", "0.2"},
                   csv, err) {}
    const char* Name() const override { return "live monitor"; }
    bool ValueRow(const std::string& line) const override {
        return !line.starts_with("time,") && !line.empty() && !Missed(line);
    }
    bool RightRow(const std::string& line) const override {
        return line.substr(line.find(',') + 1) == "1,25.0,60.0,100.0,150.0,200.0,250.0,300.0,350.0,25.0,ok";
    }
    Gaps GapsIn(const std::vector<std::string>& lines) const override {
        Gaps gaps;
        bool inGap = false;
        for (const std::string& line : lines) {
            if (Missed(line) && !inGap)
                ++gaps.lost;
            else if (ValueRow(line) && inGap)
                ++gaps.back;
            inGap = Missed(line) || (inGap && !ValueRow(line));
        }
        return gaps;
    }

private:
    static bool Missed(const std::string& line) {
        const auto fields = Fields(line);
        return fields.size() == 12 && std::all_of(fields.begin() + 2, fields.end() - 1, [](auto& f) { return f.empty(); }) &&
               (fields.back() == "port lost" || fields.back() == "no answer");
    }
};

using MakeRecorder = std::function<std::unique_ptr<Recorder>(const std::string& port, const std::string& dir)>;

// Puts one recorder through `cycles` unplug/replug cycles in `dir`; prints its figures; true when every
// invariant held.
bool RunCycles(const MakeRecorder& make, int cycles, const std::string& dir) {
    std::filesystem::create_directories(dir);
    const std::string link = dir + "/module";
    int started = 0;
    const auto startSim = [&] {
        auto sim = std::make_unique<ChildProcess>(
            // The same module each time (its ID is random unless given): the recorders mark another one.
            std::vector<std::string>{MV61Q_SIM_EXECUTABLE, "--steady", "--id", "4321", "--exit-with-parent", "--link", link},
            dir + "/sim-" + std::to_string(++started) + ".log");
        return sim->ReadLine(60s) ? std::move(sim) : nullptr;
    };
    auto sim = startSim();
    if (!sim) {
        std::fprintf(stderr, "watch_replug: mv61q-sim did not start\n");
        return false;
    }
    const std::unique_ptr<Recorder> recorder = make(link, dir);
    const auto ok = [&] { return recorder->ValueRows(); };

    std::vector<std::string> beforeUnplug; // the file as it was right before each unplug
    int resumed = 0;
    long long rssFirst = -1, fdFirst = -1;
    const auto startedAt = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const long long rows = ok();
        if (!WaitFor([&] { return ok() >= rows + 3; }))
            break;
        if (cycle == 1) {
            rssFirst = StatusKiB(recorder->Pid(), "VmRSS:");
            fdFirst = mv61q::bench::OpenDescriptors(recorder->Pid());
        }
        beforeUnplug.push_back(recorder->Rows());
        const Gaps before = recorder->GapsIn(Lines(beforeUnplug.back()));
        sim->Signal(SIGTERM);
        sim->Wait(60s);
        sim.reset(); // unplugged
        if (!WaitFor([&] { return recorder->GapsNow().lost > before.lost; }))
            break;
        const long long atLoss = ok();
        sim = startSim(); // plugged in again
        if (!sim || !WaitFor([&] { return recorder->GapsNow().back > before.back && ok() > atLoss; }))
            break;
        ++resumed;
        if (cycle % 10 == 0)
            std::fprintf(stderr, "watch_replug: %s: %d of %d cycles\n", recorder->Name(), cycle, cycles);
    }
    const long long rssLast = StatusKiB(recorder->Pid(), "VmRSS:");
    const long long fdLast = mv61q::bench::OpenDescriptors(recorder->Pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    const int status = recorder->Stop();
    const std::string rows = recorder->Rows();
    const auto lines = Lines(rows);

    long long kept = 0, marked = 0;
    for (std::size_t i = 0; i < beforeUnplug.size(); ++i) {
        const std::string& snapshot = beforeUnplug[i];
        if (rows.compare(0, snapshot.size(), snapshot) != 0)
            continue;
        ++kept;
        // What the recorder wrote from this unplug to the next one holds a gap that it marked as over.
        const std::size_t end = i + 1 < beforeUnplug.size() ? beforeUnplug[i + 1].size() : rows.size();
        const Gaps gap = recorder->GapsIn(Lines(rows.substr(snapshot.size(), end - std::min(end, snapshot.size()))));
        marked += gap.lost > 0 && gap.back > 0 ? 1 : 0;
    }
    long long values = 0, wrong = 0;
    for (const std::string& line : lines)
        if (recorder->ValueRow(line)) {
            ++values;
            wrong += recorder->RightRow(line) ? 0 : 1;
        }
    const Gaps gaps = recorder->GapsIn(lines);

    std::printf("%s across unplug/replug of the simulated module (%.0f s)\n", recorder->Name(), seconds);
    std::printf("  polling resumed:       %d of %d cycles (goal all)\n", resumed, cycles);
    std::printf("  rows before unplugs:   kept in %lld of %zu snapshots (goal all)\n", kept, beforeUnplug.size());
    // In all: the live monitor marks a poll that went unanswered while the module was there as a gap too.
    std::printf("  gaps marked:           after %lld of %zu unplugs (goal all); %lld lost, %lld back in all\n",
                marked, beforeUnplug.size(), gaps.lost, gaps.back);
    std::printf("  rows:                  %lld with values, %lld with a wrong value (goal 0)\n", values, wrong);
    std::printf("  memory (RSS):          %lld KiB after the first cycle, %lld KiB at the end\n", rssFirst, rssLast);
    std::printf("  descriptors:           %lld after the first cycle, %lld at the end\n", fdFirst, fdLast);
    std::printf("  exit status:           %d (goal 0)\n", status);
    const bool held = resumed == cycles && kept == static_cast<long long>(beforeUnplug.size()) && wrong == 0 &&
                      marked == kept && status == 0 && fdFirst == fdLast;
    std::printf("  invariants: %s\n", held ? "held" : "BROKEN");
    std::fflush(stdout);
    if (!held)
        std::fprintf(stderr, "--- %s's standard error ---\n%s", recorder->Name(), recorder->Errors().c_str());
    return held;
}

} // namespace

int main(int argc, char** argv) {
    int cycles = 50;
    std::string which = "both";
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 < argc && option == "--cycles")
            cycles = std::max(1, std::atoi(argv[i + 1]));
        else if (i + 1 < argc && option == "--recorder" &&
                 (std::string(argv[i + 1]) == "cli" || std::string(argv[i + 1]) == "monitor" ||
                  std::string(argv[i + 1]) == "both"))
            which = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: watch_replug [--cycles N] [--recorder cli|monitor|both]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    // The programs it starts keep their settings and records here, never in the user's.
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit());
    bool held = true;
    if (which != "monitor")
        held &= RunCycles([](const std::string& port, const std::string& at) {
            return std::make_unique<CliWatch>(port, at + "/rows.csv", at + "/watch.err");
        }, cycles, base + "/cli");
    if (which != "cli")
        held &= RunCycles([](const std::string& port, const std::string& at) {
            return std::make_unique<LiveMonitor>(port, at + "/log.csv", at + "/monitor.err");
        }, cycles, base + "/monitor");
    return held ? 0 : 1;
}
