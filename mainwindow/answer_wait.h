#pragma once

// How long the window waits for an answer before it sends the next request. One request is on the
// line at a time: answers of the same size cannot be told apart by their content, so a request
// sent before the last one was answered would take its answer.

#include "requests.h"

namespace mv61q {

// The wait from the sending of a request to the time-out when not one byte of an answer came: one
// second, plus the time the request and its answer take on the line at `rate` bits per second (11
// bits a character), so that the slowest rates wait longer. A rate of 0 or less counts as 300.
int AnswerWaitMs(const Request& request, int rate);

// When the wait runs out while an answer is arriving or waits to be decoded, the window waits this
// much longer, once: the end of a burst is noticed after 100 ms of silence and decoded 300 ms later.
inline constexpr int AnswerUnderWayMs = 1000;

} // namespace mv61q
