/*
 * Runs the simulator's help once, keeps the text for the whole process, and remembers the answer
 * found in it for each option asked about.
 */
#include "sim_features.h"

#include "child_process.h"

#include <chrono>
#include <map>

namespace mv61q::testing {

bool SimSupports(const std::string& option) {
    static std::map<std::string, bool> known;
    if (const auto found = known.find(option); found != known.end())
        return found->second;
    static const std::string help = sim::test::RunToEnd({MV61Q_SIM_EXECUTABLE, "--help"}, std::chrono::seconds{30}).output;
    // The space or equals sign ends the name, so "--station" is not found in "--stations 2".
    return known[option] = help.find(option + " ") != std::string::npos || help.find(option + "=") != std::string::npos;
}

} // namespace mv61q::testing
