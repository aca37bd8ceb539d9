#pragma once

// How long to wait for an answer. By default the time-out follows the line: the request and its answer
// on the wire, the silence that ends each frame, and a margin for the module to turn round (more for a
// write, which the module stores before it answers; more again across a network). A bus scan spends one
// time-out per absent station, so this stays close to what the line needs instead of a fixed second.

#include "line_codes.h"
#include "requests.h"

#include <chrono>
#include <optional>

namespace mv61q::client {

using std::chrono::milliseconds;

struct TimeoutPolicy {
    std::optional<milliseconds> fixed; // a time-out given by the user, for every request
    milliseconds readMargin{30};
    milliseconds writeMargin{100};
    milliseconds networkMargin{200}; // added when the line is behind a TCP connection
};

// The time the request and its answer take on the wire at these line settings.
std::chrono::microseconds WireTime(const LineCodes& line, const Request& request);

// The time-out of one request.
milliseconds TimeoutFor(const TimeoutPolicy& policy, const LineCodes& line, const Request& request,
                        bool overNetwork);

} // namespace mv61q::client
