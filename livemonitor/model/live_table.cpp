/*
 * Keeps running figures per station and series, and turns them into table rows on request. Add
 * folds each sample into the station's accumulators in raw tenths of a degree; Row converts them
 * to degrees and works out ages against the caller's clock. No samples are kept, so Clear is the
 * only way to restart min, max and mean.
 */
#include "live_table.h"

#include <algorithm>

namespace mv61q::monitor {

void LiveTable::Add(const PollSample& sample) {
    Station& station = m_stations[sample.station];
    station.answering = sample.Answered();
    if (!sample.Answered()) {
        ++station.missed;
        return;
    }
    station.missed = 0;
    station.lastAnswerMs = sample.timeMs;
    for (std::size_t s = 0; s < station.series.size(); ++s) {
        // A series not heard keeps its old lastUpdateMs, which is what lets Row show its age.
        if (!sample.Heard(static_cast<int>(s)))
            continue; // what it showed before stays, ageing
        Accumulator& acc = station.series[s];
        const std::int16_t raw = sample.raw[s];
        acc.lastRaw = raw;
        acc.lastUpdateMs = sample.timeMs;
        if (raw == TemperatureError)
            continue;
        // The first value seeds min and max; compared with their initial 0, a first reading of 215
        // would leave min at 0.
        acc.min = acc.count == 0 ? raw : std::min(acc.min, raw);
        acc.max = acc.count == 0 ? raw : std::max(acc.max, raw);
        acc.sum += raw;
        ++acc.count;
    }
}

std::optional<LiveRow> LiveTable::Row(int stationNumber, std::int64_t nowMs) const {
    const auto found = m_stations.find(stationNumber);
    if (found == m_stations.end())
        return std::nullopt;
    const Station& station = found->second;
    LiveRow row;
    row.station = stationNumber;
    row.answering = station.answering;
    row.lastAnswerMs = station.lastAnswerMs;
    row.missedPolls = station.missed;
    for (std::size_t s = 0; s < station.series.size(); ++s) {
        const Accumulator& acc = station.series[s];
        LiveCell& cell = row.cells[s];
        if (acc.lastRaw) {
            cell.open = *acc.lastRaw == TemperatureError;
            if (!cell.open)
                cell.value = *acc.lastRaw / 10.0;
            // Held at 0 when nowMs lies before the last update, as after a clock change.
            cell.ageMs = std::max<std::int64_t>(nowMs - acc.lastUpdateMs, 0);
        }
        // Follows the station, not the series: an unheard series in an answered poll only ages.
        cell.stale = !station.answering;
        cell.samples = acc.count;
        if (acc.count > 0) {
            cell.min = acc.min / 10.0;
            cell.max = acc.max / 10.0;
            // The sum is in tenths: 215, 216 and 220 give 651 / 3 / 10 = 21.7.
            cell.mean = acc.sum / static_cast<double>(acc.count) / 10.0;
        }
    }
    return row;
}

std::vector<int> LiveTable::Stations() const {
    std::vector<int> stations;
    for (const auto& [number, station] : m_stations)
        stations.push_back(number);
    return stations;
}

void LiveTable::Clear() {
    m_stations.clear();
}

} // namespace mv61q::monitor
