#pragma once

// Answers that come after their request was given up. RTU frames carry no transaction number, so a late
// answer passes for the answer to a later request of the same shape. A module answers in order: once it
// has answered a later request, the older answers will not come any more. Until then a request that could
// take a late answer for its own is preceded by a check whose answer no late answer can be mistaken for.

#include "requests.h"

#include <vector>

namespace mv61q {

// True when a late answer to `timedOut` could be taken for the answer to `next`: the same station (or a
// broadcast), the same function, another request. The same request again is not: either answer is as good.
bool MistakableForLater(const Request& timedOut, const Request& next);

// The check sent before `next` while the answers to `unanswered` may still come: a read of the station's
// settings whose answer differs in length from theirs and from the answer to `next`.
Request CheckBeforeRequest(const Request& next, const std::vector<Request>& unanswered);

} // namespace mv61q
