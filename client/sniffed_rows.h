#pragma once

// What a listen-only live monitor shows: the temperatures another master (a PLC) read of each station, as
// the sniffer's decoder heard them, in the shape of the rows the monitor's own polls give (PollRow), so
// that the same table, trend and CSV log take them. Values read in other requests of the same station
// (the module temperature, channels read apart) are kept and given with the next row of that station.

#include "bus_decoder.h"
#include "poller.h"
#include "registers.h"

#include <QDateTime>

#include <array>
#include <map>
#include <optional>

namespace mv61q::client {

// A row and which of its values another master has read so far: channels 1..8, then the module
// temperature. A value never read is no value (a master may read channels apart, or never read the
// module temperature), not a reading of 0.
struct SniffedRow {
    PollRow row;
    std::array<bool, reg::Channels + 1> heard{};
};

class SniffedRows {
public:
    // The row for an exchange that read, or failed to read, temperatures of a station, at `time` (when
    // its request began); nothing for any other exchange (it may still update what is kept).
    std::optional<SniffedRow> Take(const Exchange& exchange, const QDateTime& time);

private:
    struct Kept {
        ModuleReading reading;
        std::array<bool, reg::Channels + 1> heard{};
    };
    std::map<std::uint8_t, Kept> m_latest;
};

} // namespace mv61q::client
