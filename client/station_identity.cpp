/*
 * Keeps, per station, the first ID as the reference and a flag telling whether it was checked
 * since the last gap. Forgetting clears only that flag, so the reference and the last verdict
 * survive and Take can still compare against them.
 */
#include "station_identity.h"

namespace mv61q::client {

bool StationIdentities::NeedsId(std::uint8_t station) const {
    const auto found = m_stations.find(station);
    return found == m_stations.end() || !found->second.checked;
}

void StationIdentities::ForgetAll() {
    for (auto& [number, station] : m_stations)
        station.checked = false;
}

void StationIdentities::Forget(std::uint8_t station) {
    if (const auto found = m_stations.find(station); found != m_stations.end())
        found->second.checked = false;
}

// try_emplace leaves an existing entry alone. IDs 7, 9, 9, 7 give changed as false, true, false,
// true.
StationIdentities::Check StationIdentities::Take(std::uint8_t number, std::uint16_t id) {
    const auto [found, first] = m_stations.try_emplace(number, Station{id, false, true});
    Station& station = found->second;
    station.checked = true;
    const bool other = id != station.expected;
    const Check check{station.expected, id, other, !first && other != station.other};
    station.other = other;
    return check;
}

bool StationIdentities::Other(std::uint8_t station) const {
    const auto found = m_stations.find(station);
    return found != m_stations.end() && found->second.other;
}

} // namespace mv61q::client
