#pragma once

// What the soaks against the simulated module with random faults share: their options, the simulator's
// command line, and its own count of the faults it injected.

#include "child_process.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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

// mv61q-sim on a pseudo-terminal with steady readings, a fixed ID and the faults asked for; it prints its
// device's path first.
inline std::vector<std::string> FaultySimulator(const FaultOptions& o, std::uint16_t id) {
    return {MV61Q_SIM_EXECUTABLE, "--steady",     "--exit-with-parent",          "--id",
            std::to_string(id),   "--seed",       std::to_string(o.seed),        "--faults",
            o.faults,             "--fault-rate", std::to_string(o.faultRate),   "--late-by",
            std::to_string(o.lateByMs)};
}

// The simulator's own count of the faults it injected, from the line it logs when it ends, without its
// heading; empty when it logged none.
inline std::string InjectedCount(const std::string& logPath) {
    const std::string heading = "faults injected: ";
    const std::string log = sim::test::ReadTextFile(logPath);
    const auto at = log.rfind(heading);
    return at == std::string::npos ? std::string{}
                                   : log.substr(at + heading.size(), log.find('\n', at) - at - heading.size());
}

} // namespace mv61q::bench
