#pragma once

// Finding the settings of a line by listening to it: one setting after the other (each of the module's
// rates with each parity) until good frames are heard. A wrong rate or parity turns bytes into noise
// (a receiver at the wrong rate reads other bytes, one at the wrong parity reads framing errors), whose
// CRCs do not fit; a request and its answer, or three good frames, do not come by chance. The decoder of
// the try that found the setting is handed on with what it heard, so nothing heard is lost. Time is
// passed in.

#include "bus_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv61q {

// The module's rates, most common first.
inline constexpr std::array<int, 10> SearchRates{9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200, 43000, 56000};

// Each rate with parity none, even and odd (in that order), at the given stop bits.
std::vector<LineCodes> SearchPlan(const std::vector<int>& rates, std::uint16_t stopBits);

struct SearchLimits {
    BusTime dwell{1'500'000};      // at least this long at a setting that hears only noise
    std::size_t enoughBytes = 32;  // ... and at least this many bytes of it
    BusTime quiet{3'000'000};      // a setting that hears (almost) nothing is left after this long
    BusTime longest{6'000'000};    // a setting that hears a good frame now and then, but not enough
};

class LineSearch {
public:
    enum class Step { Listen, Found, Next };

    // `plan` must not be empty.
    LineSearch(std::vector<LineCodes> plan, BusTime now, SearchLimits limits = {});

    const LineCodes& Current() const { return m_plan[m_at]; }
    // Settings tried so far, the current one included (it counts up across rounds of the plan).
    std::size_t Tries() const { return m_tries; }
    std::size_t PlanSize() const { return m_plan.size(); }

    // Bytes heard at the current setting.
    void Add(const std::uint8_t* data, std::size_t size, BusTime now);
    // Whether the current setting is found, wrong, or still to be listened to.
    Step Judge(BusTime now);
    // The next setting of the plan (after the last, the first again), listened to from `now`.
    const LineCodes& Advance(BusTime now);

    // Once found: the decoder that heard the line, and what it decoded so far.
    BusDecoder& Decoder() { return m_decoder; }
    std::vector<BusEvent> TakeEvents();

private:
    void Begin(BusTime now);

    std::vector<LineCodes> m_plan;
    SearchLimits m_limits;
    std::size_t m_at = 0;
    std::size_t m_tries = 0;
    BusTime m_since{};
    BusDecoder m_decoder;
    std::vector<BusEvent> m_events;
    int m_pairs = 0;
};

} // namespace mv61q
