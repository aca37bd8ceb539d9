/*
 * Compares a module's register codes with the rate and stop bits a peer has set, and turns such
 * codes into peer settings.
 */
#include "observed_line.h"

namespace mv61q::sim {

bool LineMatches(const LineCodes& module, const ObservedLine& seen) {
    const auto rate = BaudRateOfCode(module.baud);
    if (!rate || *rate != seen.baud)
        return false;
    switch (static_cast<StopBits>(module.stopBits)) {
    case StopBits::One:
        return !seen.twoStopBits;
    case StopBits::Two:
        return seen.twoStopBits;
    default:
        return false;
    }
}

ObservedLine ObservedLineOf(const LineCodes& line) {
    // A baud code without a rate gives 0 here.
    return {BaudRateOfCode(line.baud).value_or(0), line.stopBits == static_cast<std::uint16_t>(StopBits::Two)};
}

} // namespace mv61q::sim
