#include "late_answers.h"

#include "framing.h"
#include "registers.h"

#include <algorithm>

namespace mv61q {

bool MistakableForLater(const Request& timedOut, const Request& next) {
    const bool sameStation = timedOut.station == next.station || timedOut.station == 0 || next.station == 0;
    return sameStation && timedOut.function == next.function && timedOut.frame != next.frame;
}

Request CheckBeforeRequest(const Request& next, const std::vector<Request>& unanswered) {
    // The station's settings: the registers from the station address to the parity, all in the module's map.
    constexpr std::uint16_t Settings = reg::ParityCode - reg::StationAddress + 1;
    const auto lengthTaken = [&](const Request& check) {
        const std::size_t bytes = ExpectedAnswerBytes(check);
        return bytes == ExpectedAnswerBytes(next) ||
               std::any_of(unanswered.begin(), unanswered.end(),
                           [bytes](const Request& old) { return bytes == ExpectedAnswerBytes(old); });
    };
    std::uint16_t count = 1;
    while (count < Settings && lengthTaken(ReadRegisters(next.station, reg::StationAddress, count)))
        ++count;
    return ReadRegisters(next.station, reg::StationAddress, count);
}

} // namespace mv61q
