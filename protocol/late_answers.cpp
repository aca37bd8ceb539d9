#include "late_answers.h"

#include "framing.h"
#include "registers.h"

#include <algorithm>
#include <iterator>

namespace mv61q {

namespace {

// Whether the two requests may reach one module: the same station, or any station.
bool SameStation(const Request& a, const Request& b) {
    return a.station == b.station || a.station == 0 || b.station == 0;
}

} // namespace

bool MistakableForLater(const Request& timedOut, const Request& next) {
    return SameStation(timedOut, next) && timedOut.function == next.function && timedOut.frame != next.frame;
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

std::optional<Request> LateAnswers::CheckBefore(const Request& next) const {
    const bool doubtful = std::any_of(m_unanswered.begin(), m_unanswered.end(), [&](const Entry& old) {
        return MistakableForLater(old.request, next) || (old.writeSince && old.request.frame == next.frame);
    });
    if (!doubtful)
        return std::nullopt;
    return CheckBeforeRequest(next, Unanswered());
}

void LateAnswers::Sent(const Request& request) {
    if (request.IsRead())
        return;
    for (Entry& old : m_unanswered)
        if (old.request.IsRead() && SameStation(old.request, request))
            old.writeSince = true;
}

void LateAnswers::GaveUp(const Request& request) {
    m_unanswered.push_back({request});
    if (m_unanswered.size() > Remembered)
        m_unanswered.erase(m_unanswered.begin());
}

void LateAnswers::Consume(const Request& request, std::uint8_t station, bool onLine) {
    const auto fromStation = [station](const Entry& old) {
        return old.request.station == station || old.request.station == 0;
    };
    const auto firstCopy = std::find_if(m_unanswered.begin(), m_unanswered.end(),
                                        [&](const Entry& old) { return old.request.frame == request.frame; });
    if (firstCopy == m_unanswered.end()) {
        // The answer to this request: everything the station was asked before has been answered or never will be.
        std::erase_if(m_unanswered, fromStation);
        return;
    }
    // The answer may be the oldest copy's: only what was asked before that copy is known to be gone. What
    // was asked after it may still be answered, and so may the request on the line, in the oldest one's place.
    std::vector<Entry> kept(m_unanswered.begin(), firstCopy);
    std::erase_if(kept, fromStation);
    kept.insert(kept.end(), std::next(firstCopy), m_unanswered.end());
    if (onLine)
        kept.push_back({request});
    m_unanswered = std::move(kept);
}

std::vector<Request> LateAnswers::Unanswered() const {
    std::vector<Request> requests;
    for (const Entry& old : m_unanswered)
        requests.push_back(old.request);
    return requests;
}

} // namespace mv61q
