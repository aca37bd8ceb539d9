#pragma once

// One poll of one station as the live monitor keeps it: when, which station, how it went, and the raw
// registers (tenths of a degree; the open-circuit value for an open channel).

#include "registers.h"

#include <array>
#include <cstdint>

namespace mv61q::monitor {

// Series of a station: channels 1..8, then the module's own temperature.
inline constexpr int SeriesPerStation = reg::Channels + 1;
inline constexpr int ModuleSeries = reg::Channels; // index of the module temperature

// How a poll went. Ok and OtherModule carry values; OtherModule: the station answered with another
// module ID than when monitoring started (the module was replaced, or another device took the port).
enum class PollStatus { Ok, NoAnswer, Refused, PortLost, OtherModule };

struct PollSample {
    std::int64_t timeMs = 0; // milliseconds since 1970-01-01 UTC
    int station = 0;
    PollStatus status = PollStatus::NoAnswer;
    std::array<std::int16_t, SeriesPerStation> raw{}; // meaningless unless Answered()
    // Series this sample carries no value of (bit s for series s; their raw is the open-circuit value, a
    // gap): a monitor that only listens has what another master read, and nothing else.
    std::uint16_t unheard = 0;

    bool Heard(int series) const { return (unheard & (1u << series)) == 0; }

    bool Answered() const { return status == PollStatus::Ok || status == PollStatus::OtherModule; }
};

} // namespace mv61q::monitor
