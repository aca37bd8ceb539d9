#pragma once

// What the soaks against the simulated module with random faults share: their options, and the simulator
// with its own count of the faults it injected.

#include "child_process.h"

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace mv61q::bench {

// The random faults the simulated module puts on its answers.
struct FaultOptions {
    double faultRate = 10; // percent of the answers
    std::uint32_t seed = 1;
    int lateByMs = 500;
    std::string faults = "all";
};

// Reads "--name value" pairs. The fault options are taken here; any other is handed to `number` as a
// number of at least 0, which says whether it takes it. False for anything else.
inline bool ReadSoakOptions(int argc, char** argv, FaultOptions& faults,
                            const std::function<bool(const std::string& name, double value)>& number) {
    if (argc % 2 == 0)
        return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--faults") {
            faults.faults = argv[i + 1];
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(argv[i + 1], &end);
        if (*end != '\0' || value < 0)
            return false;
        if (name == "--fault-rate" && value <= 100)
            faults.faultRate = value;
        else if (name == "--seed")
            faults.seed = static_cast<std::uint32_t>(value);
        else if (name == "--late-by" && value >= 1)
            faults.lateByMs = static_cast<int>(value);
        else if (!number(name, value))
            return false;
    }
    return true;
}

// mv61q-sim on a pseudo-terminal with steady readings, a fixed ID and the faults asked for, its log (every
// frame, and its count of the faults it injected at the end) in a folder removed unless kept.
class FaultySimulator {
public:
    FaultySimulator(const FaultOptions& o, std::uint16_t id)
        : logPath_(dir_.path().toStdString() + "/sim.log"),
          process_({MV61Q_SIM_EXECUTABLE, "--steady", "--exit-with-parent", "--id", std::to_string(id), "--seed",
                    std::to_string(o.seed), "--faults", o.faults, "--fault-rate", std::to_string(o.faultRate),
                    "--late-by", std::to_string(o.lateByMs)},
                   logPath_) {
        using namespace std::chrono_literals;
        device_ = process_.ReadLine(60s).value_or("");
    }

    // Its device's path; empty when it did not start.
    const std::string& device() const { return device_; }

    // Ends it; its count of the faults it injected ("drop 3, split 1, ..., total 12"), empty when it
    // logged none.
    std::string Stop() {
        using namespace std::chrono_literals;
        process_.Signal(SIGTERM);
        process_.Wait(30s);
        const std::string heading = "faults injected: ";
        const std::string log = sim::test::ReadTextFile(logPath_);
        const auto at = log.rfind(heading);
        return at == std::string::npos ? std::string{}
                                       : log.substr(at + heading.size(), log.find('\n', at) - at - heading.size());
    }

    // Keeps its log of every byte, to tell what happened; its path.
    const std::string& KeepLog() {
        dir_.setAutoRemove(false);
        return logPath_;
    }

private:
    QTemporaryDir dir_;
    std::string logPath_;
    sim::test::ChildProcess process_;
    std::string device_;
};

} // namespace mv61q::bench
