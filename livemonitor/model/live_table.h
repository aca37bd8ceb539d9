#pragma once

// What the live monitor's table shows for each station: per series (eight channels and the module's
// own temperature) the current value, the minimum, maximum and mean since the start, whether the
// value is open (the sensor is broken or disconnected) and whether it is stale (the last poll of the
// station got no answer, so the value shown is an older one, with its age).

#include "poll_sample.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mv61q::monitor {

struct LiveCell {
    std::optional<double> value; // degrees Celsius; nothing while open or never read
    bool open = false;           // the last value read was the open-circuit value
    bool stale = false;          // the last poll did not refresh it
    std::int64_t ageMs = 0;      // since it was last refreshed (0 when never)
    std::optional<double> min;   // over every value read since the start, open ones left out
    std::optional<double> max;
    std::optional<double> mean;
    long long samples = 0; // values that went into min, max and mean
};

struct LiveRow {
    int station = 0;
    bool answering = false;            // the last poll was answered
    std::optional<std::int64_t> lastAnswerMs;
    long long missedPolls = 0;         // polls in a row without an answer
    std::array<LiveCell, SeriesPerStation> cells;
};

class LiveTable {
public:
    void Add(const PollSample& sample);
    // The row of a station as it stands at `nowMs`; nothing for a station never polled.
    std::optional<LiveRow> Row(int station, std::int64_t nowMs) const;
    std::vector<int> Stations() const;
    void Clear();

private:
    struct Accumulator {
        std::optional<std::int16_t> lastRaw;
        std::int64_t lastUpdateMs = 0;
        long long count = 0;
        double sum = 0;
        std::int16_t min = 0;
        std::int16_t max = 0;
    };
    struct Station {
        bool answering = false;
        std::optional<std::int64_t> lastAnswerMs;
        long long missed = 0;
        std::array<Accumulator, SeriesPerStation> series;
    };
    std::map<int, Station> m_stations;
};

} // namespace mv61q::monitor
