#pragma once

// Which module answers at each polled station. The module ID a station first answers with is the one
// expected for the whole run. After a gap (the port went away, or the station stopped answering) the
// next poll reads the ID again, because the module that answers then may be another one: replaced on
// the bus, or behind another adapter. Pure bookkeeping, shared by the live monitor and
// `mv61q-cli watch`.

#include <cstdint>
#include <map>
#include <optional>

namespace mv61q::client {

class StationIdentities {
public:
    // Whether the station's next poll should read its module ID.
    bool NeedsId(std::uint8_t station) const;
    // The port went away: every station's module is checked again at its next answer.
    void ForgetAll();
    // The station did not answer: its module is checked again when it answers.
    void Forget(std::uint8_t station);

    struct Check {
        std::uint16_t expected = 0; // the ID the station answered with first
        std::uint16_t now = 0;
        bool other = false;   // another module than the expected one answers now
        bool changed = false; // `other` is not what it was at the previous check
    };
    // Takes the ID a station answered with.
    Check Take(std::uint8_t station, std::uint16_t id);
    // Whether the station answered with another module at its last check.
    bool Other(std::uint8_t station) const;

private:
    struct Station {
        std::uint16_t expected = 0;
        bool other = false;
        bool checked = false; // since the last gap
    };
    std::map<std::uint8_t, Station> m_stations;
};

} // namespace mv61q::client
