/*
 * Adds up character times, frame silences and margins to get a request's time-out, unless the
 * policy fixes one.
 */
#include "timeouts.h"

#include "framing.h"

namespace mv61q::client {

std::chrono::microseconds WireTime(const LineCodes& line, const Request& request) {
    const auto characters = static_cast<long long>(request.frame.size() + ExpectedAnswerBytes(request));
    return CharacterTime(line) * characters;
}

milliseconds TimeoutFor(const TimeoutPolicy& policy, const LineCodes& line, const Request& request,
                        bool overNetwork) {
    if (policy.fixed)
        return *policy.fixed;
    // One silence for the request and one for its answer.
    auto total = WireTime(line, request) + 2 * FrameSilence(line);
    total += request.IsRead() ? policy.readMargin : policy.writeMargin;
    if (overNetwork)
        total += policy.networkMargin;
    // Rounded up, so 12.3 ms becomes 13 and the wait is never shorter than the sum.
    return std::chrono::ceil<milliseconds>(total);
}

} // namespace mv61q::client
