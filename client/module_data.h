#pragma once

// What the module client reads from a module, as typed values: an open channel is a state of its own
// (Temperature::IsOpen), not a number; codes stay codes, with the protocol's codecs to name them.

#include "answers.h"
#include "line_codes.h"
#include "register_map.h"
#include "values.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mv61q::client {

using Channels16 = std::array<std::uint16_t, 8>;

// What a read covers. All = every item below but All.
enum class Item { Temperatures, Types, Offsets, Station, Baud, Parity, StopBits, Id, ModuleTemperature, All };

struct ModuleReading {
    std::uint8_t asked = 0;    // the station the requests went to
    std::uint8_t answered = 0; // the station that answered (differs from `asked` for station 0)
    std::optional<std::array<Temperature, 8>> temperatures;
    std::optional<Channels16> types;
    std::optional<std::array<std::int16_t, 8>> offsets; // tenths of a degree
    std::optional<std::uint16_t> station;
    std::optional<std::uint16_t> baudCode;
    std::optional<std::uint16_t> parityCode;
    std::optional<std::uint16_t> stopBitsCode;
    std::optional<std::uint16_t> id;
    std::optional<Temperature> moduleTemperature;

    // The line settings, when all three were read.
    std::optional<LineCodes> Line() const;
    // Takes the values of one answer (registers the map does not know are left out).
    void Take(const std::vector<RegisterValue>& values);
};

// The requests that read the items (one for a single value, one per block for All).
std::vector<Request> ReadRequests(std::uint8_t station, const std::vector<Item>& items);

// A module's configuration: what a profile holds.
struct ModuleConfig {
    Channels16 types{};
    std::array<std::int16_t, 8> offsets{};
    std::uint16_t station = DefaultStation;
    LineCodes line = DefaultLine;
    bool operator==(const ModuleConfig&) const = default;
};

// The configuration in a reading that covers types, offsets, station and line settings.
std::optional<ModuleConfig> ConfigOf(const ModuleReading& reading);

} // namespace mv61q::client
