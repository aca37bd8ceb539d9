#pragma once

// The live monitor's inputs as a technician types them, checked before anything is sent: the stations
// to watch ("1,5,9-12") and the poll interval in seconds (0.2 s to 1 h).

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mv61q::livemonitor {

inline constexpr int MinIntervalMs = 200;
inline constexpr int MaxIntervalMs = 3600 * 1000;
// Stations one monitor watches at most: eight channels each share one chart and one poll.
inline constexpr int MaxStations = 32;

struct StationsResult {
    std::vector<std::uint8_t> stations; // in the order given
    QString error;
};
StationsResult ParseStations(const QString& text);

struct IntervalResult {
    std::optional<int> ms;
    QString error;
};
IntervalResult ParseInterval(const QString& secondsText);

} // namespace mv61q::livemonitor
