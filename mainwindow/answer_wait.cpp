#include "answer_wait.h"

#include "framing.h"

#include <cmath>

namespace mv61q {

namespace {

constexpr int BaseWaitMs = 1000;
constexpr double BitsPerCharacter = 11.0; // start, 8 data, parity or a second stop bit, stop
constexpr int SlowestPanelRate = 300;

} // namespace

int AnswerWaitMs(const Request& request, int rate) {
    const double characters = static_cast<double>(request.frame.size() + ExpectedAnswerBytes(request));
    const double bitsPerSecond = rate > 0 ? rate : SlowestPanelRate;
    return BaseWaitMs + static_cast<int>(std::ceil(characters * BitsPerCharacter * 1000.0 / bitsPerSecond));
}

} // namespace mv61q
