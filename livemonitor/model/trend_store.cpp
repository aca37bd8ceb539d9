/*
 * Keeps each station's temperature history at several resolutions and reduces a time range to plot
 * columns. Add stores the poll in full for a limited span and also folds it into the min/max
 * buckets of every summary level, dropping what has grown too old. View picks one of these sources
 * for the whole range and feeds it to a ColumnBuilder, while ValueNear tries the full polls before
 * the summaries. The binary searches in both need the samples of a station to be added in time
 * order.
 */
#include "trend_store.h"

#include <algorithm>
#include <limits>

namespace mv61q::monitor {

namespace {

// The one marker for "no value": Add writes it over an unanswered poll, and Summarise leaves it in
// a bucket's min and max until a value comes.
bool IsGap(std::int16_t raw) {
    return raw == TemperatureError;
}

float Celsius(std::int16_t tenths) {
    return static_cast<float>(tenths) / 10.0f;
}

// Accumulates the columns of one station's series over a time range.
class ColumnBuilder {
public:
    // Span and count are raised to at least 1, because ColumnOf divides by the span and needs a
    // last column to clamp to. A span of 1000 ms in 4 columns starts them at 0, 250, 500 and 750
    // ms after fromMs.
    ColumnBuilder(std::int64_t fromMs, std::int64_t toMs, int columns)
        : m_from(fromMs), m_span(std::max<std::int64_t>(toMs - fromMs, 1)), m_count(std::max(columns, 1)),
          m_columns(SeriesPerStation, std::vector<TrendColumn>(static_cast<std::size_t>(m_count))) {
        for (auto& series : m_columns)
            for (int c = 0; c < m_count; ++c)
                series[static_cast<std::size_t>(c)].fromMs = m_from + m_span * c / m_count;
    }

    // Multiplies before it divides, so uneven column widths lose nothing: with 1000 ms in 4
    // columns, 249 ms gives 996 / 1000 = 0 and 250 ms gives 1. The clamp puts the end of the
    // range, which would give 4, into column 3.
    int ColumnOf(std::int64_t timeMs) const {
        return static_cast<int>(std::clamp<std::int64_t>((timeMs - m_from) * m_count / m_span, 0, m_count - 1));
    }

    // A value (or a gap, when `gap`) of one series in a column (ColumnOf its time, found once for
    // every series of a poll).
    void Put(int series, int columnIndex, std::int16_t low, std::int16_t high, bool gap, bool gapBefore) {
        // A gap is remembered per series until its next value, across empty columns if need be, so
        // the calls for a series must come in time order.
        if (gap || gapBefore)
            m_gapSeen[static_cast<std::size_t>(series)] = true;
        if (gap)
            return;
        TrendColumn& column = m_columns[static_cast<std::size_t>(series)][static_cast<std::size_t>(columnIndex)];
        const float lo = Celsius(low);
        const float hi = Celsius(high);
        if (!column.has) {
            column.has = true;
            column.min = lo;
            column.max = hi;
            // Only the first value of a column takes over the break; a gap between two values
            // sharing a column is forgotten below, as both merge into one range.
            column.gapBefore = m_gapSeen[static_cast<std::size_t>(series)];
        } else {
            column.min = std::min(column.min, lo);
            column.max = std::max(column.max, hi);
        }
        m_gapSeen[static_cast<std::size_t>(series)] = false;
    }

    // Moves the columns out, so the builder is spent after this call.
    std::vector<std::vector<TrendColumn>> Take() { return std::move(m_columns); }

private:
    std::int64_t m_from;
    std::int64_t m_span;
    int m_count;
    std::vector<std::vector<TrendColumn>> m_columns;
    std::array<bool, SeriesPerStation> m_gapSeen{};
};

} // namespace

// At least 1 ms: with a negative span Add would drop the poll it has just pushed and then read the
// front of an empty container.
TrendStore::TrendStore(std::int64_t fullDetailMs) : m_fullDetailMs(std::max<std::int64_t>(fullDetailMs, 1)) {}

// A keepMs of 0 in Levels stands for the span of the full detail.
std::int64_t TrendStore::KeepMs(std::size_t level) const {
    const std::int64_t keep = Levels[level].keepMs;
    return keep == 0 ? m_fullDetailMs : keep;
}

void TrendStore::Summarise(Level& level, std::int64_t widthMs, const Poll& poll) {
    // Rounds down to a multiple of the width, for times before 1970 too: with a width of 1000,
    // 12345 gives 12000 and -1 gives -1000, where a plain remainder would give 0.
    const std::int64_t from = poll.timeMs - ((poll.timeMs % widthMs) + widthMs) % widthMs;
    if (level.buckets.empty() || level.buckets.back().fromMs != from) {
        // The new bucket inherits the breaks that came after the last value of the bucket before
        // it, and the pending ones start afresh.
        Bucket bucket{from, {}, {}, level.gapPending};
        bucket.min.fill(TemperatureError);
        bucket.max.fill(TemperatureError);
        level.buckets.push_back(bucket);
        level.gapPending = {};
    }
    Bucket& bucket = level.buckets.back();
    for (std::size_t s = 0; s < SeriesPerStation; ++s) {
        const std::int16_t raw = poll.raw[s];
        const bool empty = IsGap(bucket.min[s]);
        if (IsGap(raw)) {
            // Before the bucket's first value the break goes before the bucket, after it before the next.
            (empty ? bucket.gapBefore[s] : level.gapPending[s]) = true;
            continue;
        }
        if (empty) {
            bucket.min[s] = bucket.max[s] = raw;
        } else {
            bucket.min[s] = std::min(bucket.min[s], raw);
            bucket.max[s] = std::max(bucket.max[s], raw);
        }
    }
}

void TrendStore::Add(const PollSample& sample) {
    Series& series = m_stations[sample.station];
    Poll poll{sample.timeMs, sample.raw};
    if (!sample.Answered())
        poll.raw.fill(TemperatureError);
    series.polls.push_back(poll);
    // The poll just pushed is never older than the limit, so the loop stops before the container
    // is empty. pollsDropped tells View that the detail no longer reaches back to the first poll.
    while (series.polls.front().timeMs < sample.timeMs - m_fullDetailMs) {
        series.polls.pop_front();
        series.pollsDropped = true;
    }
    for (std::size_t l = 0; l < Levels.size(); ++l) {
        Level& level = series.levels[l];
        Summarise(level, Levels[l].widthMs, poll);
        const std::int64_t keep = KeepMs(l);
        // A bucket goes only when its end, not its start, is past the limit; the newest one
        // contains this sample and so stays.
        while (keep > 0 && level.buckets.front().fromMs + Levels[l].widthMs < sample.timeMs - keep)
            level.buckets.pop_front();
    }
}

std::vector<std::vector<TrendColumn>> TrendStore::View(int station, std::int64_t fromMs, std::int64_t toMs,
                                                       int columns) const {
    ColumnBuilder builder(fromMs, toMs, columns);
    const auto found = m_stations.find(station);
    if (found == m_stations.end() || toMs <= fromMs)
        return builder.Take();
    const Series& series = found->second;
    const std::int64_t columnMs = (toMs - fromMs) / std::max(columns, 1);

    // The view starts where it asks or where the data starts, whichever is later.
    std::int64_t dataStart = series.polls.empty() ? toMs : series.polls.front().timeMs;
    // The coarsest level may reach further back than the detail; its first bucket then marks where
    // the data starts.
    if (!series.levels.back().buckets.empty())
        dataStart = std::min(dataStart, series.levels.back().buckets.front().fromMs);
    const std::int64_t start = std::max(fromMs, dataStart);
    const auto covers = [start](const Level& level) {
        return !level.buckets.empty() && level.buckets.front().fromMs <= start;
    };

    // Full detail when a column is narrower than the finest summary and the detail reaches back far
    // enough; else the coarsest summary no wider than a column that holds the whole range, or, when
    // every such one has lost the start, the finest one that still holds it.
    // The summaries' buckets begin at round times before the first poll; a view from before the first
    // poll is still covered by the detail as long as it has dropped nothing.
    const bool detailCovers =
        !series.polls.empty() && (series.polls.front().timeMs <= start || !series.pollsDropped);
    // Stays empty when the detail is to be drawn, also when no summary covers the start. The loop
    // relies on Levels running from fine to coarse: with widths of 10 s and 60 s, columns of 30 s
    // take the 10 s level, or the 60 s one if the finer has lost the start.
    std::optional<std::size_t> chosen;
    if (!(columnMs < Levels.front().widthMs && detailCovers)) {
        for (std::size_t l = 0; l < Levels.size(); ++l)
            if (covers(series.levels[l]) && (Levels[l].widthMs <= columnMs || !chosen))
                chosen = l;
    }
    if (!chosen) {
        const auto first = std::lower_bound(series.polls.begin(), series.polls.end(), fromMs,
                                            [](const Poll& poll, std::int64_t time) { return poll.timeMs < time; });
        for (auto poll = first; poll != series.polls.end() && poll->timeMs < toMs; ++poll) {
            const int column = builder.ColumnOf(poll->timeMs);
            for (int s = 0; s < SeriesPerStation; ++s) {
                const std::int16_t raw = poll->raw[static_cast<std::size_t>(s)];
                builder.Put(s, column, raw, raw, IsGap(raw), false);
            }
        }
        return builder.Take();
    }
    const auto& buckets = series.levels[*chosen].buckets;
    const std::int64_t width = Levels[*chosen].widthMs;
    // Finds the first bucket that ends after fromMs, so one cut by the left edge is still drawn:
    // with a width of 1000 and fromMs 5500 the bucket at 5000 counts, the one at 4000 does not.
    const auto first = std::lower_bound(buckets.begin(), buckets.end(), fromMs - width + 1,
                                        [](const Bucket& bucket, std::int64_t time) { return bucket.fromMs < time; });
    for (auto bucket = first; bucket != buckets.end() && bucket->fromMs < toMs; ++bucket) {
        // A bucket is placed by its middle, which for one cut by an edge can lie outside the view.
        const int column = builder.ColumnOf(std::clamp(bucket->fromMs + width / 2, fromMs, toMs - 1));
        for (std::size_t s = 0; s < SeriesPerStation; ++s)
            builder.Put(static_cast<int>(s), column, bucket->min[s], bucket->max[s], IsGap(bucket->min[s]),
                        bucket->gapBefore[s]);
    }
    return builder.Take();
}

std::optional<float> TrendStore::ValueNear(int station, int series, std::int64_t timeMs,
                                           std::int64_t withinMs) const {
    const auto found = m_stations.find(station);
    if (found == m_stations.end() || series < 0 || series >= SeriesPerStation)
        return std::nullopt;
    const auto& polls = found->second.polls;
    const auto after = std::lower_bound(polls.begin(), polls.end(), timeMs,
                                        [](const Poll& poll, std::int64_t time) { return poll.timeMs < time; });
    const Poll* nearest = nullptr;
    std::int64_t distance = std::numeric_limits<std::int64_t>::max();
    // The nearest poll is either the first at or after timeMs or the one before it; at equal
    // distance the later one wins, being tried first.
    for (auto candidate : {after, after == polls.begin() ? polls.end() : std::prev(after)}) {
        if (candidate == polls.end())
            continue;
        const std::int64_t d = std::llabs(candidate->timeMs - timeMs);
        if (d < distance) {
            distance = d;
            nearest = &*candidate;
        }
    }
    // A gap in a near poll ends the search with no value, so that a summary does not fill it with
    // the range of its neighbours.
    if (nearest != nullptr && distance <= withinMs) {
        const std::int16_t raw = nearest->raw[static_cast<std::size_t>(series)];
        return IsGap(raw) ? std::nullopt : std::optional<float>(Celsius(raw));
    }
    // Older than the detail: the middle of the range of the finest summary that still holds it.
    std::size_t level = 0;
    // Stops at the coarsest level even if that does not reach back to timeMs; the search below
    // then finds no bucket.
    while (level + 1 < Levels.size() && (found->second.levels[level].buckets.empty() ||
                                         found->second.levels[level].buckets.front().fromMs > timeMs))
        ++level;
    const auto& buckets = found->second.levels[level].buckets;
    const std::int64_t width = Levels[level].widthMs;
    const auto bucket = std::upper_bound(buckets.begin(), buckets.end(), timeMs,
                                         [](std::int64_t time, const Bucket& b) { return time < b.fromMs; });
    if (bucket == buckets.begin())
        return std::nullopt;
    const Bucket& b = *std::prev(bucket);
    const auto i = static_cast<std::size_t>(series);
    // Buckets exist only where polls came, so the last one begun before timeMs may have ended
    // before it too.
    if (timeMs >= b.fromMs + width || IsGap(b.min[i]))
        return std::nullopt;
    return (Celsius(b.min[i]) + Celsius(b.max[i])) / 2.0f;
}

std::vector<int> TrendStore::Stations() const {
    std::vector<int> stations;
    for (const auto& [station, series] : m_stations)
        stations.push_back(station);
    return stations;
}

// Where only a summary reaches back to the start, this is the beginning of its bucket, which can
// lie before the first poll.
std::optional<std::int64_t> TrendStore::FirstTime() const {
    std::optional<std::int64_t> first;
    for (const auto& [station, series] : m_stations) {
        std::optional<std::int64_t> t;
        if (!series.levels.back().buckets.empty())
            t = series.levels.back().buckets.front().fromMs;
        if (!series.polls.empty() && (!t || series.polls.front().timeMs < *t))
            t = series.polls.front().timeMs;
        if (t && (!first || *t < *first))
            first = t;
    }
    return first;
}

// The polls alone suffice, since Add always keeps the newest.
std::optional<std::int64_t> TrendStore::LastTime() const {
    std::optional<std::int64_t> last;
    for (const auto& [station, series] : m_stations)
        if (!series.polls.empty() && (!last || series.polls.back().timeMs > *last))
            last = series.polls.back().timeMs;
    return last;
}

std::size_t TrendStore::DetailedPolls() const {
    std::size_t count = 0;
    for (const auto& [station, series] : m_stations)
        count += series.polls.size();
    return count;
}

std::size_t TrendStore::Buckets() const {
    std::size_t count = 0;
    for (const auto& [station, series] : m_stations)
        for (const Level& level : series.levels)
            count += level.buckets.size();
    return count;
}

// An estimate from counts and element sizes, without the containers' own overhead.
std::size_t TrendStore::MemoryBytes() const {
    return DetailedPolls() * sizeof(Poll) + Buckets() * sizeof(Bucket) + m_stations.size() * sizeof(Series);
}

} // namespace mv61q::monitor
