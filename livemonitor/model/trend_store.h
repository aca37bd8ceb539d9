#pragma once

// The samples behind the trend chart, for many hours of many stations. Every poll is kept at full
// detail for `fullDetailMs` (the longest span the chart shows); beside it, min/max summaries of 10 s,
// 1 min and 10 min buckets are kept for longer (the 10 s ones as long as the detail, the 1 min ones for
// a week, the 10 min ones for the whole run), so memory stays bounded however long the monitor runs:
// 24 h of 8 stations polled every second take about 25 MB.
//
// View() turns any time range into columns (one per pixel: the min and max of what falls into each)
// from the coarsest source whose buckets are no wider than a column, so a redraw costs about the
// pixels of the chart, not the samples of the span. Open channels and polls without an answer are
// gaps: a column that holds none of a series' values has none, and a column after a gap says so, so
// that the chart does not draw a line across it.

#include "poll_sample.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace mv61q::monitor {

struct TrendColumn {
    std::int64_t fromMs = 0; // the column covers [fromMs, fromMs + width)
    bool has = false;        // some value of the series falls into it
    bool gapBefore = false;  // a gap (open channel, no answer) lies between it and the previous value
    float min = 0;           // degrees Celsius
    float max = 0;
};

class TrendStore {
public:
    static constexpr std::int64_t DayMs = 24LL * 3600 * 1000;

    explicit TrendStore(std::int64_t fullDetailMs = DayMs);

    // Polls come in time order per station; one that goes back in time is taken as it comes.
    void Add(const PollSample& sample);

    // Columns of every series of a station over [fromMs, toMs): result[series][column].
    std::vector<std::vector<TrendColumn>> View(int station, std::int64_t fromMs, std::int64_t toMs,
                                               int columns) const;
    // The value of a series nearest to `timeMs` within `withinMs` (for the value under the mouse);
    // nothing in a gap.
    std::optional<float> ValueNear(int station, int series, std::int64_t timeMs, std::int64_t withinMs) const;

    std::vector<int> Stations() const;
    // Time of the first and the last poll kept, over all stations.
    std::optional<std::int64_t> FirstTime() const;
    std::optional<std::int64_t> LastTime() const;
    // Polls at full detail and buckets beyond, over all stations, and the bytes they take.
    std::size_t DetailedPolls() const;
    std::size_t Buckets() const;
    std::size_t MemoryBytes() const;

    // Width and lifetime of the summary levels.
    struct LevelSpec {
        std::int64_t widthMs;
        std::int64_t keepMs; // 0: as long as the full detail
    };
    static constexpr std::array<LevelSpec, 3> Levels{{{10'000, 0}, {60'000, 7 * DayMs}, {600'000, -1}}};

private:
    // Full detail: one slot per poll; a poll without an answer holds the open-circuit value everywhere.
    struct Poll {
        std::int64_t timeMs;
        std::array<std::int16_t, SeriesPerStation> raw;
    };
    // A summary bucket: per series the min and max in tenths (the open-circuit value when it holds
    // none), and whether a gap lies before its first value.
    struct Bucket {
        std::int64_t fromMs;
        std::array<std::int16_t, SeriesPerStation> min;
        std::array<std::int16_t, SeriesPerStation> max;
        std::array<bool, SeriesPerStation> gapBefore;
    };
    struct Level {
        std::deque<Bucket> buckets;
        std::array<bool, SeriesPerStation> gapPending{}; // a gap came after the last bucket's values
    };
    struct Series {
        std::deque<Poll> polls;
        bool pollsDropped = false; // the detail no longer holds every poll since the first
        std::array<Level, Levels.size()> levels;
    };

    static void Summarise(Level& level, std::int64_t widthMs, const Poll& poll);
    std::int64_t KeepMs(std::size_t level) const;

    std::int64_t m_fullDetailMs;
    std::map<int, Series> m_stations;
};

} // namespace mv61q::monitor
