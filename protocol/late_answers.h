#pragma once

// Answers that come after their request was given up. RTU frames carry no transaction number, so a late
// answer passes for the answer to a later request of the same shape. A module answers in order: once it
// has answered a later request, the older answers will not come any more. Until then a request that could
// take a late answer for its own is preceded by a check whose answer no late answer can be mistaken for.
// The same request sent again needs no check (an answer to either is as good) unless a write went out
// between the two: a read's late answer tells the module as it was before that write. And the answer such
// a repeated request takes may be the first copy's, so what was asked after that copy may still be answered.

#include "requests.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mv61q {

// True when a late answer to `timedOut` could be taken for the answer to `next`: the same station (or a
// broadcast), the same function, another request.
bool MistakableForLater(const Request& timedOut, const Request& next);

// The check sent before `next` while the answers to `unanswered` may still come: a read of the station's
// settings whose answer differs in length from theirs and from the answer to `next`.
Request CheckBeforeRequest(const Request& next, const std::vector<Request>& unanswered);

// What one line's master remembers of the requests it gave up.
class LateAnswers {
public:
    // At most this many are remembered: a module holds only so many answers back, and a dead one must not
    // grow the list for hours.
    static constexpr std::size_t Remembered = 32;

    // The check to send before `next`, or nothing when `next` may go at once.
    std::optional<Request> CheckBefore(const Request& next) const;
    // `request` went on the line: a write makes the reads its station left unanswered stale.
    void Sent(const Request& request);
    // `request` got no answer in time: its answer may still come.
    void GaveUp(const Request& request);
    // `station` answered `request`, the request on the line.
    void Answered(const Request& request, std::uint8_t station) { Consume(request, station, true); }
    // The answer to `request` came after it was given up.
    void CameLate(const Request& request, std::uint8_t station) { Consume(request, station, false); }
    // The line was closed: nothing more will come.
    void Forget() { m_unanswered.clear(); }

    std::vector<Request> Unanswered() const;

private:
    struct Entry {
        Request request;
        bool writeSince = false;
    };
    // An answer to `request` from `station` came; `onLine`: the request was still waiting for it.
    void Consume(const Request& request, std::uint8_t station, bool onLine);

    std::vector<Entry> m_unanswered;
};

} // namespace mv61q
