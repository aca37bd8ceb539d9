#pragma once

// One poll of one station as the live monitor keeps it: when, which station, whether it answered,
// and the raw registers (tenths of a degree; the open-circuit value for an open channel).

#include "registers.h"

#include <array>
#include <cstdint>

namespace mv61q::monitor {

// Series of a station: channels 1..8, then the module's own temperature.
inline constexpr int SeriesPerStation = reg::Channels + 1;
inline constexpr int ModuleSeries = reg::Channels; // index of the module temperature

struct PollSample {
    std::int64_t timeMs = 0; // milliseconds since 1970-01-01 UTC
    int station = 0;
    bool answered = false; // false: the poll got no answer (the values are meaningless)
    std::array<std::int16_t, SeriesPerStation> raw{};
};

} // namespace mv61q::monitor
